'use strict';
// The parts of the extension that run outside the editor: its problem matcher
// against the reports of the real cadenzor-render, and the search for the
// language server on PATH.
// CADENZOR_EXTENSION is the staged extension, CADENZOR_RENDER the program.
const test = require('node:test');
const assert = require('node:assert');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const extension = process.env.CADENZOR_EXTENSION;
const manifest = JSON.parse(fs.readFileSync(path.join(extension, 'package.json'), 'utf8'));
const { findProgram } = require(path.join(extension, 'findProgram.js'));

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'cadenzor-vscode-'));
test.after(() => fs.rmSync(scratch, { recursive: true, force: true }));

// What the editor makes of each line of a tool's output, as VS Code applies a
// one-line problem matcher: the captured fields of each line that matches.
function problems(output) {
  const matcher = manifest.contributes.problemMatchers.find((m) => m.name === 'cadenzor');
  const { regexp, ...fields } = matcher.pattern;
  const pattern = new RegExp(regexp);
  return output.split('\n').flatMap((line) => {
    const match = pattern.exec(line);
    if (!match) {
      return [];
    }
    return [Object.fromEntries(Object.entries(fields).map(([field, group]) => [field, match[group]]))];
  });
}

function check(name, text) {
  const score = path.join(scratch, name);
  fs.writeFileSync(score, text);
  return spawnSync(process.env.CADENZOR_RENDER, [score, '--check'], { encoding: 'utf8' });
}

test('the problem matcher reads each error report of the tool', () => {
  const cases = [
    { text: 'Q 1 2 M\nW. 3\n', line: '2', column: '3', code: '6', message: /^a duration may be at most 255 units/ },
    { text: 'Q 1 2 V', line: '1', column: '8', code: '2', message: /^V takes a voice number 1-5, found the end/ },
    { text: 'P01 Q1 M P01 2\n', line: '1', column: '12', code: '4', message: /^P takes an id that no earlier part has/ },
  ];
  for (const { text, line, column, code, message } of cases) {
    const run = check('with: colon.cdz', text);
    assert.strictEqual(run.status, 3, run.stderr);
    const found = problems(run.stderr);
    assert.strictEqual(found.length, 1, run.stderr);
    const [problem] = found;
    assert.deepStrictEqual(
      { file: problem.file, line: problem.line, column: problem.column, severity: problem.severity, code: problem.code },
      { file: path.join(scratch, 'with: colon.cdz'), line, column, severity: 'error', code },
    );
    assert.match(problem.message, message);
  }
});

test('the problem matcher reads the warning form and passes over other lines', () => {
  const output = 'song.cdz:4:7: warning: a note after R is never heard [-Wunheard]\nR01 5\n      ^\nsong.cdz: cannot open\n';
  assert.deepStrictEqual(problems(output), [{
    file: 'song.cdz', line: '4', column: '7', severity: 'warning', code: undefined,
    message: 'a note after R is never heard [-Wunheard]',
  }]);
});

test('-Werror reports and notes are problems too, a note of the matcher\'s info severity', () => {
  const run = check('note.cdz', 'Q 1 M/ the end\n');
  assert.strictEqual(run.status, 3, run.stderr);
  const found = problems(run.stderr);
  assert.deepStrictEqual(found.map((p) => [p.line, p.column, p.severity, p.code]),
    [['1', '6', 'warning', undefined], ['1', '14', 'error', '3'], ['1', '6', undefined, undefined]]);
  assert.match(found[2].message, /^the M before it passes over its word/);
  const matcher = manifest.contributes.problemMatchers.find((m) => m.name === 'cadenzor');
  assert.strictEqual(matcher.severity, 'info');
  const warned = problems(check('werror.cdz', 'Q 1 2 V2 Q 1 M\n').stderr);
  assert.deepStrictEqual(warned.map((p) => p.severity), ['warning', 'warning']);
  const strict = spawnSync(process.env.CADENZOR_RENDER, [path.join(scratch, 'werror.cdz'), '--check', '-Werror'], { encoding: 'utf8' });
  assert.deepStrictEqual(problems(strict.stderr).map((p) => [p.severity, p.code]), [['error', undefined], ['error', undefined]]);
});

test('a clean score gives no problem', () => {
  const run = check('clean.cdz', 'Q 1 2 M V3 3 4 M\n');
  assert.strictEqual(run.status, 0, run.stderr);
  assert.deepStrictEqual(problems(run.stdout + run.stderr), []);
});

test('the language server is found on PATH only as an executable file', () => {
  const [first, second, third] = ['a', 'b', 'c'].map((name) => {
    const dir = path.join(scratch, name);
    fs.mkdirSync(dir);
    return dir;
  });
  fs.writeFileSync(path.join(first, 'cadenzor-lsp'), '#!/bin/sh\n', { mode: 0o644 });
  fs.mkdirSync(path.join(second, 'cadenzor-lsp'));
  fs.writeFileSync(path.join(third, 'cadenzor-lsp'), '#!/bin/sh\n', { mode: 0o755 });
  const env = { PATH: [first, second, '', third].join(path.delimiter) };
  assert.strictEqual(findProgram('cadenzor-lsp', env), path.join(third, 'cadenzor-lsp'));
  assert.strictEqual(findProgram('cadenzor-lsp', { PATH: first }), undefined);
  assert.strictEqual(findProgram(path.join(third, 'cadenzor-lsp'), { PATH: '' }), path.join(third, 'cadenzor-lsp'));
  assert.strictEqual(findProgram(path.join(first, 'cadenzor-lsp'), env), undefined);
});
