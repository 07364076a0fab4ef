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

module.exports = { findProgram };
