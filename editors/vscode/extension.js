'use strict';
// Starts the language server for scores when it is installed, offers the
// check of the open score as a build task whose problems jump to the error,
// and plays from the cursor through cadenzor-live while the notes sounding
// are marked in the editor.
const os = require('os');
const path = require('path');
const { spawn } = require('child_process');
const vscode = require('vscode');
const { LanguageClient, TransportKind } = require('vscode-languageclient/node');
const { findProgram, resolveSetting } = require('./findProgram');
const playback = require('./playback');

const taskType = 'cadenzor';

function setting(name) {
  return vscode.workspace.getConfiguration('cadenzor').get(name);
}

// A program setting resolved as the user meant it, then looked up.
function program(name) {
  const folder = vscode.workspace.workspaceFolders?.[0]?.uri.fsPath;
  return findProgram(resolveSetting(setting(name), { home: os.homedir(), base: folder }));
}

// What the server's diagnostics show, as the user configured it.
function serverSettings() {
  return {
    cadenzor: {
      warnings: setting('warnings'),
      disabledWarnings: setting('disabledWarnings'),
      pitchHints: setting('pitchHints'),
    },
  };
}

let client;

async function startServer() {
  const command = program('server.path');
  if (!command) {
    // Colour, the check task and the problem matcher work without it; say what to change.
    const open = 'Open Settings';
    vscode.window
      .showWarningMessage(
        `Cadenzor: the language server "${setting('server.path')}" was not found; set cadenzor.server.path to the program.`,
        open,
      )
      .then((choice) => {
        if (choice === open) {
          vscode.commands.executeCommand('workbench.action.openSettings', 'cadenzor.server.path');
        }
      });
    return;
  }
  client = new LanguageClient(
    'cadenzor',
    'Cadenzor',
    { command, transport: TransportKind.stdio },
    { documentSelector: [{ language: 'cadenzor' }], initializationOptions: serverSettings() },
  );
  await client.start();
}

async function restartServer() {
  if (client) {
    const stopping = client;
    client = undefined;
    await stopping.stop().catch(() => {});
  }
  await startServer();
}

// The check of one score: cadenzor-render prints its problems in the form that
// the $cadenzor problem matcher reads.
function checkTask(definition, scope) {
  const execution = new vscode.ProcessExecution(program('render.path') ?? setting('render.path'), [
    definition.file,
    '--check',
  ]);
  const task = new vscode.Task(
    definition,
    scope ?? vscode.TaskScope.Workspace,
    `check ${path.basename(definition.file)}`,
    taskType,
    execution,
    '$cadenzor',
  );
  task.group = vscode.TaskGroup.Build;
  task.presentationOptions = { reveal: vscode.TaskRevealKind.Silent, clear: true };
  return task;
}

const taskProvider = {
  provideTasks() {
    const document = vscode.window.activeTextEditor?.document;
    if (!document || document.languageId !== 'cadenzor' || document.uri.scheme !== 'file') {
      return [];
    }
    const folder = vscode.workspace.getWorkspaceFolder(document.uri);
    return [checkTask({ type: taskType, file: document.uri.fsPath }, folder)];
  },
  resolveTask(task) {
    return task.definition.file ? checkTask(task.definition, task.scope) : undefined;
  },
};

// The play in progress: the player and the editor whose notes it marks.
let playing;
const sounding = vscode.window.createTextEditorDecorationType({
  backgroundColor: new vscode.ThemeColor('editor.findMatchHighlightBackground'),
  border: '1px solid',
  borderColor: new vscode.ThemeColor('editor.findMatchBorder'),
});

function stop() {
  if (!playing) {
    return;
  }
  const { player, editor } = playing;
  playing = undefined;
  editor.setDecorations(sounding, []);
  if (player.stdin.writable) {
    player.stdin.write(playback.controlLine({ command: 'stop' }));
    player.stdin.end();
  }
}

async function barAt(document, line) {
  const symbols = await vscode.commands.executeCommand('vscode.executeDocumentSymbolProvider', document.uri);
  return playback.barAtLine(
    (symbols || []).map((part) => ({
      children: (part.children || []).map((bar) => ({
        name: bar.name,
        range: { start: { line: bar.range.start.line }, end: { line: bar.range.end.line } },
      })),
    })),
    line,
  );
}

// Plays from the bar at the cursor, or the selected bars (looping when
// cadenzor.playback.loop is set), marking the notes as they sound.
async function play(uriArgument, barArgument) {
  const editor = vscode.window.activeTextEditor;
  if (!editor || editor.document.languageId !== 'cadenzor' || editor.document.uri.scheme !== 'file') {
    return;
  }
  stop();
  const live = program('live.path');
  if (!live) {
    vscode.window.showErrorMessage(
      `Cadenzor: the live player "${setting('live.path')}" was not found; set cadenzor.live.path to the program.`,
    );
    return;
  }
  const { document, selection } = editor;
  if (document.isDirty) {
    await document.save();
  }
  const from = Number.isInteger(barArgument) ? barArgument : await barAt(document, selection.start.line);
  const to = selection.isEmpty || Number.isInteger(barArgument) ? undefined : await barAt(document, selection.end.line);
  const player = spawn(live, playback.liveArguments(document.uri.fsPath), { stdio: ['pipe', 'pipe', 'ignore'] });
  playing = { player, editor };
  player.stdout.setEncoding('utf8');
  player.stdout.on(
    'data',
    playback.positionReader((event) => {
      if (playing?.player !== player) {
        return;
      }
      if (event.event === 'end') {
        editor.setDecorations(sounding, []);
        return;
      }
      const ranges = playback
        .noteRanges(event, (line) => (line < document.lineCount ? document.lineAt(line).text : undefined))
        .map((note) => new vscode.Range(note.start.line, note.start.character, note.end.line, note.end.character));
      editor.setDecorations(sounding, ranges);
      if (setting('playback.follow') && ranges.length > 0) {
        editor.revealRange(ranges[0], vscode.TextEditorRevealType.InCenterIfOutsideViewport);
      }
    }),
  );
  player.on('exit', () => {
    if (playing?.player === player) {
      playing = undefined;
      editor.setDecorations(sounding, []);
    }
  });
  player.on('error', (error) => vscode.window.showErrorMessage(`Cadenzor: ${error.message}`));
  player.stdin.write(playback.controlLine(playback.playCommand(from, to, setting('playback.loop'))));
}

// Renders the score beside itself as a WAV file.
function render(uriArgument) {
  const uri = uriArgument ? vscode.Uri.parse(String(uriArgument)) : vscode.window.activeTextEditor?.document.uri;
  if (!uri || uri.scheme !== 'file') {
    return;
  }
  const output = uri.fsPath.replace(/\.cdz$/i, '') + '.wav';
  const execution = new vscode.ProcessExecution(program('render.path') ?? setting('render.path'), [
    uri.fsPath,
    '-o',
    output,
  ]);
  const task = new vscode.Task({ type: taskType, file: uri.fsPath }, vscode.TaskScope.Workspace,
    `render ${path.basename(uri.fsPath)}`, taskType, execution, '$cadenzor');
  vscode.tasks.executeTask(task);
}

function activate(context) {
  startServer();
  context.subscriptions.push(
    vscode.tasks.registerTaskProvider(taskType, taskProvider),
    vscode.commands.registerCommand('cadenzor.restartServer', restartServer),
    vscode.commands.registerCommand('cadenzor.play', play),
    vscode.commands.registerCommand('cadenzor.playFromHere', play),
    vscode.commands.registerCommand('cadenzor.stop', stop),
    vscode.commands.registerCommand('cadenzor.render', render),
    // New settings take effect at once: the server's path restarts it, the
    // warnings are sent to the running server.
    vscode.workspace.onDidChangeConfiguration((change) => {
      if (change.affectsConfiguration('cadenzor.server.path')) {
        restartServer();
      } else if (client && ['warnings', 'disabledWarnings', 'pitchHints'].some(
        (name) => change.affectsConfiguration(`cadenzor.${name}`))) {
        client.sendNotification('workspace/didChangeConfiguration', { settings: serverSettings() });
      }
    }),
    { dispose: stop },
  );
}

function deactivate() {
  stop();
  return client?.stop();
}

module.exports = { activate, deactivate };
