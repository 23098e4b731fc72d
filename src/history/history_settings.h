#pragma once

#include <QString>

#include <functional>
#include <optional>

// A PostgreSQL database that holds the record, from postgresql://user:password@host:port/dbname.
struct HistoryServer {
    QString host = QStringLiteral("localhost");
    int port = 5432;
    QString user;
    QString password;
    QString database;
    int connectTimeoutS = 5; // libpq's connect_timeout; it takes 2 s at least
    // The address without the password, for messages.
    QString location() const;
};

// The settings group "history": whether and where the energy record is kept.
struct HistorySettings {
    bool enabled = true;  // Enabled
    QString database;     // Database: the record's SQLite file (empty: the default file) or a URL
    QString node;         // Node: the name of this monitor's rows (default: the settings' base name)
    // Set when Database names a PostgreSQL database; then rows that cannot reach it in time wait
    // in localFile, the default SQLite file.
    std::optional<HistoryServer> server;
    QString localFile;
    QString problem;      // why Database could not be used, for the status log
};

// postgresql://user:password@host:port/dbname (also postgres://), percent-encoded parts decoded.
std::optional<HistoryServer> parseHistoryServer(const QString &url, QString *problem);

// The texts of the settings group "tariff"; empty keys leave today's single Rate.
struct TariffTexts {
    QString rates;          // Rates: "HH:MM-HH:MM=price;..."
    QString standingCharge; // StandingCharge: per day
    QString exportCredit;   // ExportCredit: per generated kWh
};

inline QString historySettingsGroup() { return QStringLiteral("history"); }
inline QString tariffSettingsGroup() { return QStringLiteral("tariff"); }

// Reads a key of a group: its stored text, or nothing when it is missing.
using GroupSettingReader =
    std::function<std::optional<QString>(const QString &group, const QString &key)>;

// settingsFile is the settings file's path: its base name names the node and the default file,
// so that each settings file (orvotove@kitchen) keeps a record of its own.
HistorySettings readHistorySettings(const GroupSettingReader &read, const QString &settingsFile);
TariffTexts readTariffTexts(const GroupSettingReader &read);

// $XDG_DATA_HOME/Orvotove/<base name>.history.sqlite, ~/.local/share by default.
QString defaultRecordFile(const QString &settingsFile);
// The base name of the settings file, "Orvotove" for the default one.
QString settingsBaseName(const QString &settingsFile);
