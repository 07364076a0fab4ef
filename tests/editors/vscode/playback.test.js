'use strict';
// The extension's playback and settings outside the editor: the lines it
// sends the live player and reads back (against a stand-in that speaks the
// live player's positions and control protocol), the bar at a line from the
// real language server's outline, and how a program setting is resolved.
// CADENZOR_EXTENSION is the staged extension, CADENZOR_LSP the server,
// CADENZOR_FAKE_LIVE the stand-in player.
const test = require('node:test');
const assert = require('node:assert');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const extension = process.env.CADENZOR_EXTENSION;
const playback = require(path.join(extension, 'playback.js'));
const { resolveSetting } = require(path.join(extension, 'findProgram.js'));

test('position events are read whole across chunks, and notes become editor ranges', () => {
  const events = [];
  const read = playback.positionReader((event) => events.push(event));
  const line = '{"event":"position","frame":44100,"bar":3,"notes":[{"voice":1,"line":4,"column":7},{"voice":3,"line":5,"column":2}]}';
  read(line.slice(0, 30));
  assert.strictEqual(events.length, 0);
  read(`${line.slice(30)}\nnot json\n{"event":"end","reason":"played"}\n`);
  assert.deepStrictEqual(events.map((e) => e.event), ['position', 'end']);
  assert.deepStrictEqual(playback.noteRanges(events[0]), [
    { voice: 1, start: { line: 3, character: 6 }, end: { line: 3, character: 7 } },
    { voice: 3, start: { line: 4, character: 1 }, end: { line: 4, character: 2 } },
  ]);
  // A character outside the basic plane is two UTF-16 units wide.
  const wide = { event: 'position', notes: [{ voice: 2, line: 1, column: 3 }, { voice: 4, line: 0, column: 1 }] };
  assert.deepStrictEqual(playback.noteRanges(wide, () => 'M \u{1F3B5} 1'), [
    { voice: 2, start: { line: 0, character: 2 }, end: { line: 0, character: 4 } },
  ]);
  assert.deepStrictEqual(playback.noteRanges({ event: 'paused', frame: 3 }), []);
});

test('control lines are one JSON object per line', () => {
  assert.strictEqual(playback.controlLine(playback.playCommand(9)), '{"command":"play","bar":9}\n');
  assert.deepStrictEqual(JSON.parse(playback.controlLine(playback.playCommand(9, 12, true))),
    { command: 'play', bar: 9, to: 12, loop: true });
});

test('a program setting takes ~ and paths relative to the workspace', () => {
  assert.strictEqual(resolveSetting('~/bin/cadenzor-lsp', { home: '/home/me', base: '/work' }), '/home/me/bin/cadenzor-lsp');
  assert.strictEqual(resolveSetting('build/lsp/cadenzor-lsp', { home: '/home/me', base: '/work' }), '/work/build/lsp/cadenzor-lsp');
  assert.strictEqual(resolveSetting('/usr/bin/cadenzor-lsp', { base: '/work' }), '/usr/bin/cadenzor-lsp');
  assert.strictEqual(resolveSetting('cadenzor-lsp', { home: '/home/me', base: '/work' }), 'cadenzor-lsp');
});

// A conversation with the real server: the outline of a score.
function outline(text) {
  return new Promise((resolve, reject) => {
    const server = spawn(process.env.CADENZOR_LSP, [], { stdio: ['pipe', 'pipe', 'inherit'] });
    let received = Buffer.alloc(0);
    const send = (message) => {
      const body = Buffer.from(JSON.stringify(message));
      server.stdin.write(`Content-Length: ${body.length}\r\n\r\n`);
      server.stdin.write(body);
    };
    server.stdout.on('data', (chunk) => {
      received = Buffer.concat([received, chunk]);
      for (;;) {
        const end = received.indexOf('\r\n\r\n');
        if (end < 0) return;
        const length = Number(/Content-Length: (\d+)/.exec(received.subarray(0, end).toString())[1]);
        if (received.length < end + 4 + length) return;
        const message = JSON.parse(received.subarray(end + 4, end + 4 + length).toString());
        received = received.subarray(end + 4 + length);
        if (message.id === 2) {
          server.stdin.end();
          resolve(message.result);
        }
      }
    });
    server.on('error', reject);
    send({ jsonrpc: '2.0', id: 1, method: 'initialize', params: { capabilities: {} } });
    send({ jsonrpc: '2.0', method: 'textDocument/didOpen',
           params: { textDocument: { uri: 'file:///song.cdz', languageId: 'cadenzor', version: 1, text } } });
    send({ jsonrpc: '2.0', id: 2, method: 'textDocument/documentSymbol', params: { textDocument: { uri: 'file:///song.cdz' } } });
  });
}

test('the bar at a line comes from the server\'s outline', async () => {
  const symbols = await outline('/ title\nQ 1 M\nQ 2\nM\nP01 3 M\n\n4 M\nR01\n');
  // Lines 0-1 are bar 1, 2-3 bar 2, 4 bar 3, the empty line 5 still bar 3, 6 bar 4, the replay's line the last bar before it.
  assert.deepStrictEqual([0, 1, 2, 3, 4, 5, 6, 7].map((line) => playback.barAtLine(symbols, line)), [1, 1, 2, 2, 3, 3, 4, 4]);
});

test('a play against a player that speaks the protocol: positions in, stop out', async () => {
  const log = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'cadenzor-play-')), 'control');
  const player = spawn(process.env.CADENZOR_FAKE_LIVE, playback.liveArguments('/song.cdz'), {
    stdio: ['pipe', 'pipe', 'inherit'], env: { ...process.env, CADENZOR_CONTROL_LOG: log },
  });
  const marked = [];
  const ended = new Promise((resolve) => {
    player.stdout.setEncoding('utf8');
    player.stdout.on('data', playback.positionReader((event) => {
      if (event.event === 'position') {
        marked.push(playback.noteRanges(event).map((r) => `${r.start.line}:${r.start.character}`).join(' '));
        if (marked.length === 2) {
          player.stdin.write(playback.controlLine({ command: 'stop' }));
          player.stdin.end();
        }
      } else if (event.event === 'end') {
        resolve(event.reason);
      }
    }));
  });
  player.stdin.write(playback.controlLine(playback.playCommand(2)));
  assert.strictEqual(await ended, 'stopped');
  assert.deepStrictEqual(marked, ['0:2', '1:0 1:8']);
  assert.deepStrictEqual(fs.readFileSync(log, 'utf8').trim().split('\n').map((l) => JSON.parse(l).command), ['play', 'stop']);
});
