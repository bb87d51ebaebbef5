#pragma once

// Runs the real velmoraverein-cli for tests. The test target defines
// VELMORA_CLI_PATH (the built program).

#include "test_heute.h"

#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace velmora::test {

/// The initial administrator password that every test data directory gets.
inline const QString kStartPassword = QStringLiteral("Start#Pass1");

struct CliResult {
    int code = -1; // the exit code; -1 when the program crashed or hung
    QString out;
    QString err;
};

/// The environment of a run: the caller's without the program's own
/// variables, the initial password, the fixed date, then `extra`.
inline QProcessEnvironment cli_environment(const QMap<QString, QString> &extra = {}) {
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"VELMORA_PASSWORD", "VELMORA_NEW_PASSWORD", "VELMORA_DATA_DIR", "VELMORA_MASTER_PASSWORD",
                             "VELMORA_TEST_HEUTE", "QT_QPA_PLATFORM"})
        e.remove(QString::fromLatin1(name));
    e.insert(QStringLiteral("VELMORA_INITIAL_ADMIN_PASSWORD"), kStartPassword);
    e.insert(QStringLiteral("VELMORA_TEST_HEUTE"), kTestHeute);
    for (auto it = extra.begin(); it != extra.end(); ++it)
        e.insert(it.key(), it.value());
    return e;
}

/// One run to its end: arguments, extra environment, standard input.
inline CliResult run_cli(const QStringList &args, const QMap<QString, QString> &env = {}, const QByteArray &input = {}) {
    QProcess p;
    p.setProcessEnvironment(cli_environment(env));
    p.start(QStringLiteral(VELMORA_CLI_PATH), args);
    p.write(input);
    p.closeWriteChannel();
    const bool finished = p.waitForFinished(120000);
    CliResult r;
    r.code = finished && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

/// One command as `user` on the data directory, signed in with `password`.
inline CliResult run_cli_as(const QString &dataDir, const QString &user, const QString &password,
                            const QStringList &args, QMap<QString, QString> env = {}) {
    env.insert(QStringLiteral("VELMORA_PASSWORD"), password);
    return run_cli(QStringList{QStringLiteral("--data-dir"), dataDir, QStringLiteral("--user"), user} + args, env);
}

/// The first start's forced change of the initial administrator password.
inline CliResult change_start_password(const QString &dataDir, const QString &newPassword) {
    return run_cli({QStringLiteral("--data-dir"), dataDir, QStringLiteral("passwd")},
                   {{QStringLiteral("VELMORA_PASSWORD"), kStartPassword},
                    {QStringLiteral("VELMORA_NEW_PASSWORD"), newPassword}});
}

} // namespace velmora::test
