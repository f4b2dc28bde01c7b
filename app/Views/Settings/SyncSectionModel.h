#pragma once

#include <QCoro/QCoroTask>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace nolari {

class SyncPort;

// The sync section of the settings window: the part shown for the controller's state, the two
// passphrase fields and what its buttons do. Every decision and message about sync belongs to the
// controller; the section only shows them. Main thread only.
class SyncSectionModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("built by the settings window over the sync controller")
    Q_PROPERTY(QString passphrase READ passphrase WRITE setPassphrase NOTIFY passphraseChanged)
    Q_PROPERTY(QString confirm READ confirm WRITE setConfirm NOTIFY confirmChanged)
    Q_PROPERTY(Part part READ part NOTIFY partChanged)
    Q_PROPERTY(bool canActivate READ canActivate NOTIFY buttonsChanged)
    Q_PROPERTY(bool canUnlock READ canUnlock NOTIFY buttonsChanged)
    Q_PROPERTY(bool canSyncNow READ canSyncNow NOTIFY buttonsChanged)
    Q_PROPERTY(bool showsBusy READ showsBusy NOTIFY buttonsChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorTextChanged)
    Q_PROPERTY(QString statusSuffix READ statusSuffix NOTIFY statusSuffixChanged)

public:
    // The state part shown: only a caption; set-up fields; the unlock field; status and buttons.
    enum class Part { Unavailable, NeedsSetup, Locked, Ready };
    Q_ENUM(Part)

    // `sync` outlives the model; `locale` gives the short time of the last run.
    explicit SyncSectionModel(SyncPort* sync, QLocale locale = QLocale::system(), QObject* parent = nullptr);
    ~SyncSectionModel() override;

    const QString& passphrase() const { return m_passphrase; }
    void setPassphrase(const QString& passphrase);
    const QString& confirm() const { return m_confirm; }
    void setConfirm(const QString& confirm);
    Part part() const;
    bool canActivate() const;
    bool canUnlock() const;
    bool canSyncNow() const;
    // "Sincronizzo…" during a set-up, an unlocking or a run.
    bool showsBusy() const;
    QString errorText() const;
    bool hasError() const;
    // "· ultimo " and the time of day of the last successful run, or nothing before one.
    QString statusSuffix() const;

    // "Attiva sync": sets sync up under the passphrase as typed, then empties both fields,
    // whatever the outcome. Nothing unless canActivate().
    Q_INVOKABLE void activate();
    // "Sblocca": unlocks with the passphrase as typed, then empties both fields.
    Q_INVOKABLE void unlock();
    Q_INVOKABLE void syncNow();
    // "Disattiva qui", always available.
    Q_INVOKABLE void deactivate();

signals:
    void passphraseChanged();
    void confirmChanged();
    void partChanged();
    void buttonsChanged();
    void errorTextChanged();
    void statusSuffixChanged();

private:
    QCoro::Task<void> run(bool setUp);
    void clearFields();

    SyncPort* m_sync;
    QLocale m_locale;
    QString m_passphrase;
    QString m_confirm;
};

} // namespace nolari
