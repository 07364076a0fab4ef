'use strict';
// Starts the language server for scores when it is installed, and offers the
// check of the open score as a build task whose problems jump to the error.
const path = require('path');
const vscode = require('vscode');
const { LanguageClient, TransportKind } = require('vscode-languageclient/node');
const { findProgram } = require('./findProgram');

const taskType = 'cadenzor';

function setting(name) {
  return vscode.workspace.getConfiguration('cadenzor').get(name);
}

function startServer(context) {
  const command = findProgram(setting('server.path'));
  if (!command) {
    // Colour, the check task and the problem matcher work without it.
    return undefined;
  }
  const client = new LanguageClient(
    'cadenzor',
    'Cadenzor',
    { command, transport: TransportKind.stdio },
    { documentSelector: [{ language: 'cadenzor' }] },
  );
  client.start();
  context.subscriptions.push(client);
  return client;
}

// The check of one score: cadenzor-render prints its problems in the form that
// the $cadenzor problem matcher reads.
function checkTask(definition, scope) {
  const execution = new vscode.ProcessExecution(setting('render.path'), [definition.file, '--check']);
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

function activate(context) {
  startServer(context);
  context.subscriptions.push(vscode.tasks.registerTaskProvider(taskType, taskProvider));
}

module.exports = { activate };
