#include "history_settings.h"

#include "settings_text.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

QString settingsBaseName(const QString &settingsFile)
{
    const QString base = QFileInfo(settingsFile).completeBaseName();
    return base.isEmpty() ? QStringLiteral("Orvotove") : base;
}

QString defaultRecordFile(const QString &settingsFile)
{
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty())
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    return QStringLiteral("%1/Orvotove/%2.history.sqlite").arg(dataHome, settingsBaseName(settingsFile));
}

QString HistoryServer::location() const
{
    return QStringLiteral("postgresql://%1@%2:%3/%4").arg(user, host).arg(port).arg(database);
}

std::optional<HistoryServer> parseHistoryServer(const QString &text, QString *problem)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme();
    const QString database = url.path(QUrl::FullyDecoded).mid(1);
    if (!url.isValid() || (scheme != u"postgresql" && scheme != u"postgres") || database.isEmpty()
        || url.port() == 0) {
        *problem = QStringLiteral("The energy record's Database \"%1\" is no "
                                  "postgresql://user:password@host:port/dbname; the record is off")
                       .arg(QUrl(text).toDisplayString(QUrl::RemovePassword));
        return std::nullopt;
    }
    HistoryServer s;
    if (!url.host().isEmpty())
        s.host = url.host(QUrl::FullyDecoded);
    s.port = url.port(5432);
    s.user = url.userName(QUrl::FullyDecoded);
    s.password = url.password(QUrl::FullyDecoded);
    s.database = database;
    return s;
}

HistorySettings readHistorySettings(const GroupSettingReader &read, const QString &settingsFile)
{
    const QString group = historySettingsGroup();
    const auto text = [&](const char *key) {
        return read(group, QString::fromLatin1(key)).value_or(QString()).trimmed();
    };
    HistorySettings s;
    if (const std::optional<QString> enabled = read(group, QStringLiteral("Enabled")))
        s.enabled = SettingsText::toBool(*enabled).value_or(true);
    s.database = text("Database");
    s.localFile = defaultRecordFile(settingsFile);
    if (s.database.contains(QStringLiteral("://")))
        s.server = parseHistoryServer(s.database, &s.problem);
    else if (s.database.isEmpty())
        s.database = s.localFile;
    s.node = text("Node");
    if (s.node.isEmpty())
        s.node = settingsBaseName(settingsFile);
    return s;
}

TariffTexts readTariffTexts(const GroupSettingReader &read)
{
    const QString group = tariffSettingsGroup();
    const auto text = [&](const char *key) {
        return read(group, QString::fromLatin1(key)).value_or(QString()).trimmed();
    };
    return TariffTexts{text("Rates"), text("StandingCharge"), text("ExportCredit")};
}
