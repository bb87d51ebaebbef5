#include "crypto/secret_store.h"

#include "crypto/fernet.h"
#include "util/file_util.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QTimer>

#ifndef Q_OS_WIN
#include <qt6keychain/keychain.h>
#endif

namespace velmora {
namespace {

#ifndef Q_OS_WIN
// A store that hangs (a D-Bus service that never replies) must not freeze the
// start; after this the store counts as unavailable.
constexpr int kStoreTimeoutMs = 20000;

/// Runs one QtKeychain job to its end on a local event loop. Returns false
/// when the job did not finish in time.
bool run_job(QKeychain::Job *job) {
    // Both connections below use the loop as their context, so they end with it: a job or timer
    // that fires after a timeout no longer reaches these locals.
    QEventLoop loop;
    bool finished = false;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(kStoreTimeoutMs, &loop, &QEventLoop::quit);
    job->start();
    // A job that finishes inside start() has already called quit() on a loop not yet running,
    // which has no effect; entering the loop then would wait out the whole time limit. User input
    // is held back so that a click cannot start another action in the middle of this call.
    if (!finished) loop.exec(QEventLoop::ExcludeUserInputEvents);
    return finished;
}

class KeychainStore : public SecretStore {
  public:
    KeychainStore(QString service, QString account)
        : m_service(std::move(service)), m_account(std::move(account)) {}

    QString describe() const override { return QStringLiteral("Schlüsselbund des Systems"); }

    // Keeps a missing entry (NotFound) apart from a store that did not answer (Unavailable), so a
    // caller can tell "no secret yet" from "cannot know".
    Result read() override {
        Result r;
        if (!QCoreApplication::instance()) {
            r.error = QStringLiteral("keine Anwendung");
            return r;
        }
        auto *job = new QKeychain::ReadPasswordJob(m_service);
        // Error and data are read after the job has finished, so it must not delete itself then;
        // the delete at the end takes over. After a timeout the ownership goes back to the job,
        // which may still be running.
        job->setAutoDelete(false);
        job->setKey(m_account);
        if (!run_job(job)) {
            job->setAutoDelete(true); // deletes itself once it ends after all
            r.error = QStringLiteral("Zeitüberschreitung");
            return r;
        }
        if (job->error() == QKeychain::NoError) {
            r.status = Status::Ok;
            r.data = job->binaryData();
        } else if (job->error() == QKeychain::EntryNotFound) {
            r.status = Status::NotFound;
        } else {
            r.error = job->errorString();
        }
        delete job;
        return r;
    }

    Result write(const QByteArray &secret) override {
        Result r;
        if (!QCoreApplication::instance()) {
            r.error = QStringLiteral("keine Anwendung");
            return r;
        }
        auto *job = new QKeychain::WritePasswordJob(m_service);
        job->setAutoDelete(false);
        job->setKey(m_account);
        job->setBinaryData(secret);
        if (!run_job(job)) {
            // The job is not cancelled, so the secret may still reach the store after Unavailable
            // was returned.
            job->setAutoDelete(true);
            r.error = QStringLiteral("Zeitüberschreitung");
            return r;
        }
        if (job->error() == QKeychain::NoError)
            r.status = Status::Ok;
        else
            r.error = job->errorString();
        delete job;
        return r;
    }

    // Judge the result by its status: without an application or after a timeout the error text
    // stays empty.
    Result remove() override {
        Result r;
        if (!QCoreApplication::instance()) return r;
        auto *job = new QKeychain::DeletePasswordJob(m_service);
        job->setAutoDelete(false);
        job->setKey(m_account);
        if (!run_job(job)) {
            job->setAutoDelete(true);
            return r;
        }
        r.status = job->error() == QKeychain::NoError         ? Status::Ok
                   : job->error() == QKeychain::EntryNotFound ? Status::NotFound
                                                              : Status::Unavailable;
        r.error = job->errorString();
        delete job;
        return r;
    }

  private:
    QString m_service;
    QString m_account;
};
#else
/// Windows wraps the database key with DPAPI (dpapi_win.h) and keeps no
/// secret in another store.
class NoSystemStore : public SecretStore {
  public:
    QString describe() const override { return QStringLiteral("Schlüsselbund des Systems"); }
    Result read() override { return unavailable(); }
    Result write(const QByteArray &) override { return unavailable(); }
    Result remove() override { return unavailable(); }

  private:
    // Leaves the status at its initial Unavailable and adds only the reason, so it is not mistaken
    // for an entry that is missing.
    static Result unavailable() {
        Result r;
        r.error = QStringLiteral("unter Windows schützt DPAPI den Schlüssel");
        return r;
    }
};
#endif

// Holds the secret as the plain content of one file. Needs neither an application object nor an
// event loop, unlike the keychain store.
class KeyFileStore : public SecretStore {
  public:
    explicit KeyFileStore(QString path) : m_path(std::move(path)) {}

    QString describe() const override { return m_path; }

    Result read() override {
        Result r;
        QFile f(m_path);
        // A missing file is the normal state before the first write and gets NotFound; a file that
        // exists but does not open stays Unavailable with the reason.
        if (!f.exists()) {
            r.status = Status::NotFound;
            return r;
        }
        if (!f.open(QIODevice::ReadOnly)) {
            r.error = f.errorString();
            return r;
        }
        r.status = Status::Ok;
        // Drops white space at both ends, so "abc" followed by a newline reads as "abc". This
        // suits a key in text form; raw bytes could lose their ends. An empty file gives Ok with
        // empty data.
        r.data = f.readAll().trimmed();
        return r;
    }

    Result write(const QByteArray &secret) override {
        Result r;
        // Turns an exception from writing into a Result, so both kinds of store report failure in
        // the same way.
        try {
            write_file_atomic(m_path, secret, true);
            r.status = Status::Ok;
        } catch (const std::exception &e) {
            r.error = QString::fromUtf8(e.what());
        }
        return r;
    }

    Result remove() override {
        Result r;
        if (!QFile::exists(m_path)) {
            r.status = Status::NotFound;
            return r;
        }
        secure_delete(m_path);
        // The outcome is taken from the disk: if the file is still there after the deletion, the
        // secret was not removed and the status is Unavailable.
        r.status = QFile::exists(m_path) ? Status::Unavailable : Status::Ok;
        return r;
    }

  private:
    QString m_path;
};

} // namespace

std::unique_ptr<SecretStore> make_system_secret_store(const QString &service, const QString &account) {
#ifdef Q_OS_WIN
    Q_UNUSED(service);
    Q_UNUSED(account);
    return std::make_unique<NoSystemStore>();
#else
    // Nothing is contacted yet; a keychain that does not answer shows up only at the first read,
    // write or remove.
    return std::make_unique<KeychainStore>(service, account);
#endif
}

std::unique_ptr<SecretStore> make_key_file_store(const QString &path) {
    return std::make_unique<KeyFileStore>(path);
}

} // namespace velmora
