// Runs a program with arguments given as bytes, as a shell passes them: QProcess would
// encode them from text and lose the bytes of a file name that are not UTF-8.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

struct TRawResult {
    int Status = -1; // the exit status, or -1 when the program did not exit by itself
    int Signal = 0;  // the signal that ended it, if one did
    QByteArray Out, Err;
};

// The environment is the test's, with each variable in changes set, or removed where its value
// is null.
inline TRawResult RunRaw(const char* program, const std::vector<QByteArray>& args,
                         const std::map<std::string, const char*>& changes = {})
{
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (!changes.count(entry.substr(0, entry.find('='))))
            environment.push_back(entry);
    }
    for (const auto& [name, value] : changes)
        if (value)
            environment.push_back(name + '=' + value);
    std::vector<char*> envp, argv = {const_cast<char*>(program)};
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    for (const QByteArray& a : args)
        argv.push_back(const_cast<char*>(a.constData()));
    argv.push_back(nullptr);

    QTemporaryDir outputs;
    const QByteArray out = QFile::encodeName(outputs.filePath(QStringLiteral("out")));
    const QByteArray err = QFile::encodeName(outputs.filePath(QStringLiteral("err")));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    TRawResult result;
    EXPECT_EQ(spawned, 0) << program;
    if (spawned != 0)
        return result;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.Signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    for (auto [path, into] : {std::pair{&out, &result.Out}, std::pair{&err, &result.Err}}) {
        QFile f(QFile::decodeName(*path));
        if (f.open(QIODevice::ReadOnly))
            *into = f.readAll();
    }
    return result;
}
