#include "ui/SitesDialog.h"

#include "ui/SitePasswordKeyring.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

namespace {

QSettings windowSettings() { return QSettings(QStringLiteral("lumivesta"), QStringLiteral("multi-lumivesta")); }

template <class Widget>
Widget* named(Widget* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// A file name field with a "Browse..." button beside it.
QWidget* fileField(QLineEdit* edit, const QString& caption, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(edit);
    auto* browse = new QPushButton(QStringLiteral("Browse..."), row);
    layout->addWidget(browse);
    QObject::connect(browse, &QPushButton::clicked, edit, [edit, caption, parent] {
        const QString file = QFileDialog::getOpenFileName(parent, caption, edit->text());
        if (!file.isEmpty()) edit->setText(file);
    });
    return row;
}

}  // namespace

SitesDialog::SitesDialog(const QString& connectedTo, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("SitesDialog"));
    setWindowTitle(QStringLiteral("Sites"));
    const QSettings settings = windowSettings();
    auto* form = new QFormLayout;
    url_ = named(new QLineEdit(settings.value(QLatin1String(kUrlKey)).toString(), this), "SitesUrl");
    url_->setPlaceholderText(QStringLiteral("mqtts://broker.example/lumivesta/v1"));
    url_->setMinimumWidth(360);
    form->addRow(QStringLiteral("Broker URL:"), url_);
    user_ = named(new QLineEdit(this), "SitesUser");
    user_->setPlaceholderText(QStringLiteral("the URL's, or none"));
    form->addRow(QStringLiteral("User:"), user_);
    password_ = named(new QLineEdit(this), "SitesPassword");
    password_->setEchoMode(QLineEdit::Password);
    password_->setPlaceholderText(QStringLiteral("kept in memory only"));
    form->addRow(QStringLiteral("Password:"), password_);
    keyring_ = named(new QCheckBox(QStringLiteral("Keep the password in the desktop's keyring"), this), "SitesKeyring");
    keyring_->setEnabled(SitePasswordKeyring::available());
    keyring_->setChecked(keyring_->isEnabled() && settings.value(QLatin1String(kKeyringKey)).toBool());
    form->addRow(QString(), keyring_);
    passwordFile_ = named(new QLineEdit(settings.value(QLatin1String(kPasswordFileKey)).toString(), this),
                          "SitesPasswordFile");
    passwordFile_->setPlaceholderText(QStringLiteral("the password on its first line"));
    form->addRow(QStringLiteral("Or a password file:"), fileField(passwordFile_, QStringLiteral("Password file"), this));
    caFile_ = named(new QLineEdit(settings.value(QLatin1String(kCaFileKey)).toString(), this), "SitesCaFile");
    caFile_->setPlaceholderText(QStringLiteral("mqtts: the system's authorities"));
    form->addRow(QStringLiteral("Certificate authority:"),
                 fileField(caFile_, QStringLiteral("Certificate authority file"), this));

    problem_ = named(new QLabel(this), "SitesProblem");
    problem_->setTextFormat(Qt::PlainText);
    problem_->setWordWrap(true);

    auto* buttons = new QDialogButtonBox(this);
    named(buttons->addButton(QStringLiteral("Connect"), QDialogButtonBox::AcceptRole), "SitesConnect");
    buttons->addButton(QDialogButtonBox::Cancel);
    if (!connectedTo.isEmpty()) {
        auto* disconnect = named(buttons->addButton(QStringLiteral("Disconnect"), QDialogButtonBox::DestructiveRole),
                                 "SitesDisconnect");
        connect(disconnect, &QPushButton::clicked, this, [this] {
            disconnectAsked_ = true;
            QDialog::accept();
        });
    }
    connect(buttons, &QDialogButtonBox::accepted, this, &SitesDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SitesDialog::reject);

    auto* layout = new QVBoxLayout(this);
    if (!connectedTo.isEmpty())
        layout->addWidget(new QLabel(QStringLiteral("Listing the sites of %1").arg(connectedTo), this));
    layout->addLayout(form);
    layout->addWidget(problem_);
    layout->addWidget(buttons);
}

QString SitesDialog::urlText() const { return url_->text().trimmed(); }

void SitesDialog::offerPassword(const QString& url, const QByteArray& password) {
    if (url == urlText() && password_->text().isEmpty()) password_->setText(QString::fromUtf8(password));
}

std::optional<SitesChoice> SitesDialog::readFields(QString& problem) const {
    auto parsed = parseBrokerUrl(urlText());
    if (const QString* error = std::get_if<QString>(&parsed)) {
        problem = *error;
        return std::nullopt;
    }
    SitesChoice chosen;
    chosen.access.url = std::get<BrokerUrl>(parsed);
    if (chosen.access.url.user.isEmpty()) chosen.access.url.user = user_->text().trimmed();
    chosen.access.caFile = caFile_->text().trimmed();
    if (!password_->text().isEmpty()) {
        chosen.access.password = password_->text().toUtf8();
    } else {
        auto password = readBrokerPassword(passwordFile_->text().trimmed());
        if (const QString* error = std::get_if<QString>(&password)) {
            problem = *error;
            return std::nullopt;
        }
        chosen.access.password = std::get<QByteArray>(password);
    }
    chosen.storeInKeyring = keyring_->isChecked() && !password_->text().isEmpty();
    return chosen;
}

void SitesDialog::accept() {
    QString problem;
    choice_ = readFields(problem);
    if (!choice_) {
        problem_->setText(problem);
        return;
    }
    QSettings settings = windowSettings();
    // The URL names the user, never a password (parseBrokerUrl refuses one).
    settings.setValue(QLatin1String(kUrlKey), choice_->access.url.text());
    settings.setValue(QLatin1String(kCaFileKey), choice_->access.caFile);
    settings.setValue(QLatin1String(kPasswordFileKey), passwordFile_->text().trimmed());
    settings.setValue(QLatin1String(kKeyringKey), keyring_->isChecked());
    QDialog::accept();
}
