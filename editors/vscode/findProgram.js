'use strict';
// Finds a program the way a shell would: a name containing a path separator
// is taken as it is, any other name is looked up in the directories of PATH.
const fs = require('fs');
const path = require('path');

function isExecutableFile(file) {
  try {
    if (!fs.statSync(file).isFile()) {
      return false;
    }
    fs.accessSync(file, fs.constants.X_OK);
    return true;
  } catch {
    return false;
  }
}

// Returns the full path of `name`, or undefined when no executable file of
// that name is found. `env` is the environment whose PATH (and, on Windows,
// PATHEXT) is searched.
function findProgram(name, env = process.env) {
  if (!name) {
    return undefined;
  }
  const extensions = process.platform === 'win32'
    ? ['', ...(env.PATHEXT || '.EXE;.CMD;.BAT').split(';')]
    : [''];
  if (name.includes('/') || name.includes(path.sep)) {
    return extensions.map((ext) => name + ext).find(isExecutableFile);
  }
  for (const dir of (env.PATH || '').split(path.delimiter)) {
    if (!dir) {
      continue;
    }
    const found = extensions.map((ext) => path.join(dir, name + ext)).find(isExecutableFile);
    if (found) {
      return found;
    }
  }
  return undefined;
}

// A setting's program as the user wrote it: `~` is the home directory, and a
// relative path that names a directory is taken from `base` (the workspace
// folder); a bare name is left for the PATH search.
function resolveSetting(name, { home, base } = {}) {
  if (!name) {
    return name;
  }
  if (home && (name === '~' || name.startsWith('~/'))) {
    return path.join(home, name.slice(1));
  }
  const named = name.includes('/') || name.includes(path.sep);
  if (named && !path.isAbsolute(name) && base) {
    return path.join(base, name);
  }
  return name;
}

module.exports = { findProgram, resolveSetting };
