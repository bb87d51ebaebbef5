/*
 * Opens paths with the desktop's own command and restarts the running program. run_open_command
 * blocks in run_command until the child has ended, while restart_program shuts the database down
 * and then gives the process up, so a return from it means failure with the reason as text.
 */
#include "files/system_actions.h"

#include "db/schema.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace velmora {
namespace {

bool run_command(const QString &program, const QString &path, bool judgeStatus, QString *error) {
    QProcess p;
    p.setProgram(program);
    p.setArguments({path});
    // An empty standard input keeps the child from waiting on the terminal of this program.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start();
    if (!p.waitForStarted(-1)) {
        if (error)
            *error = QStringLiteral("%1 konnte nicht gestartet werden: %2").arg(program, p.errorString());
        return false;
    }
    p.waitForFinished(-1);
    // With exit code 3 and "kein Zugriff" on standard error the message ends in "meldet Fehler 3:
    // kein Zugriff"; without error output it ends after the number.
    if (judgeStatus && (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)) {
        if (error) {
            const QString msg = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
            *error = QStringLiteral("%1 meldet Fehler %2%3")
                         .arg(program)
                         .arg(p.exitCode())
                         .arg(msg.isEmpty() ? QString() : QStringLiteral(": ") + msg);
        }
        return false;
    }
    return true;
}

} // namespace

bool run_open_command(const QString &path, QString *error) {
#if defined(Q_OS_MACOS)
    return run_command(QStringLiteral("open"), path, false, error);
#else
    return run_command(QStringLiteral("xdg-open"), path, false, error);
#endif
}

QString restart_program() {
    // Must come first: neither _Exit nor a successful execv runs destructors that could close the
    // database later.
    shutdown_db();
    const QString program = QCoreApplication::applicationFilePath();
    const QStringList args = QCoreApplication::arguments().mid(1);
#ifdef Q_OS_WIN
    if (!QProcess::startDetached(program, args))
        return QStringLiteral("%1 konnte nicht gestartet werden").arg(program);
    std::_Exit(0);
#else
    // argv only borrows pointers into storage, so storage is filled completely first and has to
    // live until execv.
    std::vector<QByteArray> storage;
    storage.push_back(QFile::encodeName(program));
    for (const QString &a : args)
        storage.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &b : storage)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    ::execv(storage.front().constData(), argv.data());
    // Reached only when execv failed, since success never returns.
    return QStringLiteral("%1 konnte nicht gestartet werden: %2")
        .arg(program, QString::fromLocal8Bit(std::strerror(errno)));
#endif
}

} // namespace velmora
