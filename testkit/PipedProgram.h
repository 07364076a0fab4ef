#pragma once
// A program started with its standard input and output on pipes, for the
// tests and benchmarks that talk to one as an editor talks to its server.

#include <csignal>
#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>

extern char** environ;

struct PipedProgram {
    pid_t pid = -1;        // -1 when it could not be started
    int toProgram = -1;    // its standard input
    int fromProgram = -1;  // its standard output
};

// Starts `program` with no arguments. A write to a program that has ended
// then fails with EPIPE instead of ending the caller.
inline PipedProgram startPiped(const char* program)
{
    std::signal(SIGPIPE, SIG_IGN);
    int in[2];
    int out[2];
    if (pipe(in) != 0) {
        return {};
    }
    if (pipe(out) != 0) {
        close(in[0]);
        close(in[1]);
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char* argv[] = {const_cast<char*>(program), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    if (spawned != 0) {
        close(in[1]);
        close(out[0]);
        return {};
    }
    return {pid, in[1], out[0]};
}
