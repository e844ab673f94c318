#pragma once

// The shared module: the state every window reads and the shared procedures.

#include "platform/paths.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <cstdint>

namespace Module1 {

// Start-up and paths.
inline QString& DbPath = platform::programDatabase;
inline int16_t RunMode = 0;
inline QString UserShortName;
inline QString WinUserName;
inline QString ProgVersion;

// Software record (first row of sw_torzs).
inline QString SwId;
inline QString SwName;
inline QString SwOperation;
inline QString SwMainVersion;
inline QString SwDevName;
inline QString SwDevEmail;
inline QString SwDevCountry;
inline QString SwDevTaxNumber;

// Taxpayer settings (the chosen felhasznalok row).
inline QString TechUserLogin;
inline QString TechUserPassword;
inline QString XmlSignKey;
inline QString XmlExchangeKey;
inline QString TaxNumber;
inline QString NavServer;
inline QString RequestVersion;
inline QString HeaderVersion;

// Current request.
inline QString RequestId;
inline QString RequestTimestamp;

// Values handed between windows and steps.
inline int16_t HttpErrorCount = 0;
inline int16_t DetailMode = 0;
inline int16_t SelectedIndex = 0;
inline QString MessageText;
inline QString MsgAnswer;
inline int32_t FoundCount = 0;

// Puts every shared variable back to its start value (tests, between cases).
void ResetState();

// ---- database (one connection per call, closed before return) ----
// Has each database's first opening in the process add the indexes the
// queries use, which a database made before them lacks. Called at start.
void AddIndexesAtFirstOpening();
// Throws the engine's error when the database file is gone or is not a database.
void CheckDatabase();
int32_t CountRecords(const QString& table, const QString& where);
QString GetFieldValue(const QString& field, const QString& table, const QString& where);
void UpdateField(const QString& field, const QString& value, const QString& table, const QString& where);
// The same procedures for callers whose condition carries outside values: the
// condition holds "?" placeholders and the values are bound, never pasted.
int32_t CountRecords(const QString& table, const QString& where, const QVariantList& binds);
QString GetFieldValue(const QString& field, const QString& table, const QString& where, const QVariantList& binds);
void UpdateField(const QString& field, const QString& value, const QString& table, const QString& where,
                 const QVariantList& binds);

// ---- settings ----
void LoadSettings(const QString& shortName);

// ---- daily log and wait message ----
void WriteLog(const QString& line);
// A text as one line of the log: each control character or line separator
// becomes "?"; with breaksAsBlanks a line break (CR LF, CR or LF) is a blank.
QString OneLogLine(const QString& text, bool breaksAsBlanks = false);
void ShowMessage(const QString& text);

// ---- request procedures ----
QString NewRequestId();
QString Sha3HexUpper(const QString& a, const QString& b);
QString AesDecryptToken(const QString& cipherB64, const QString& keyText);
QDateTime LocalToUtc(const QDateTime& d);
QString ZeroPad6(int32_t n);

// ---- start-up ----
QString GetWindowsUser();
void Main(const QStringList& arguments);

// ---- details feed ----
void ShowFileDetails(const QString& path, const QString& text, int mode);

} // namespace Module1
