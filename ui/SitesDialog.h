#pragma once
// "Sites...": the broker to list every site's devices from. The URL, the
// user, the password (kept in memory only, unless the user asks to keep it in
// the desktop's keyring), a password file instead, and the certificate
// authority of an mqtts broker. The URL and the files' names are remembered
// in the settings; a password never is.

#include "sites/BrokerUrl.h"

#include <QDialog>

#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

struct SitesChoice {
    BrokerAccess access;
    // The user asked to keep the password in the desktop's keyring.
    bool storeInKeyring = false;
};

class SitesDialog : public QDialog {
    Q_OBJECT
public:
    // `connectedTo`: the URL of the broker in use, empty when none
    // ("Disconnect" is offered while one is).
    explicit SitesDialog(const QString& connectedTo, QWidget* parent = nullptr);

    // After Connect: what to connect to. The URL parsed, the user of the URL
    // or the field, the password typed, else the file's first line, else the
    // environment's LUMIVESTA_MQTT_PASSWORD. None while the fields do not
    // make one (the reason is shown, the dialog stays open).
    std::optional<SitesChoice> choice() const { return choice_; }
    // The user asked to disconnect from the broker in use.
    bool disconnectAsked() const { return disconnectAsked_; }

    // Fills the password field (from the keyring), unless the user typed one.
    void offerPassword(const QString& url, const QByteArray& password);
    QString urlText() const;

    // The settings' keys.
    static constexpr const char* kUrlKey = "sites/url";
    static constexpr const char* kCaFileKey = "sites/caFile";
    static constexpr const char* kPasswordFileKey = "sites/passwordFile";
    static constexpr const char* kKeyringKey = "sites/passwordInKeyring";

    void accept() override;

private:
    // The choice the fields make, or the reason they make none.
    std::optional<SitesChoice> readFields(QString& problem) const;

    QLineEdit* url_;
    QLineEdit* user_;
    QLineEdit* password_;
    QCheckBox* keyring_;
    QLineEdit* passwordFile_;
    QLineEdit* caFile_;
    QLabel* problem_;
    std::optional<SitesChoice> choice_;
    bool disconnectAsked_ = false;
};
