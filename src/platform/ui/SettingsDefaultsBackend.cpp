/*
 * Keeps each defaults domain in its own INI file, opening a fresh QSettings on that file for every
 * call, and turns each value into a tagged text on the way in and back on the way out. encode
 * writes a one-letter tag and a payload, with arrays and dictionaries nested as compact JSON whose
 * items are themselves tagged texts. decode reverses this through decodeAt, which recurses through
 * decodeArray and decodeDictionary with a depth counter. Keys pass through storedKey when written
 * and through originalKey when listed, so separators inside keys never become groups. synchronize
 * is empty.
 */
#include "platform/ui/SettingsDefaultsBackend.hpp"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>
#include <cmath>
#include <cstdio>

namespace platform {
namespace {

// Deepest nesting decodeAt accepts: a text with arrays or dictionaries nested more than 64 levels
// decodes as nothing, which keeps the recursion bounded on a hand-edited file.
constexpr int maxNesting = 64;

// QSettings reads '/' and backslash as group separators and drops leading or doubled ones, so keys are
// stored with '%' and '/' escaped; an empty key becomes a lone "%".
QString storedKey(const std::string& key) {
  if (key.empty()) return QStringLiteral("%");
  QString text = QString::fromStdString(key);
  // '%' is escaped first so the '%' that the later replacements add is not escaped again; "a/b"
  // becomes "a%2Fb", and the key "%" becomes "%25", so it never clashes with the lone "%" of the
  // empty key.
  text.replace(u'%', QStringLiteral("%25"));
  text.replace(u'/', QStringLiteral("%2F"));
  text.replace(u'\\', QStringLiteral("%5C"));
  return text;
}

// Reverses storedKey, undoing "%25" last: the key "%2F" is stored as "%252F", has no "%2F" to
// replace, and only then becomes "%2F" again rather than "/".
std::string originalKey(const QString& stored) {
  if (stored == QStringLiteral("%")) return {};
  QString text = stored;
  text.replace(QStringLiteral("%2F"), QStringLiteral("/"));
  text.replace(QStringLiteral("%5C"), QStringLiteral("\\"));
  text.replace(QStringLiteral("%25"), QStringLiteral("%"));
  return text.toStdString();
}

QString encodeReal(double value) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.17g", value);
  return QString::fromLatin1(buffer);
}

std::optional<DefaultsValue> decodeAt(const QString& text, int depth);

// The payload must be a JSON array of strings, each a tagged text; one non-string item or one item
// that fails to decode makes the whole array nothing rather than dropping that item.
std::optional<DefaultsValue> decodeArray(const QString& json, int depth) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isArray()) return std::nullopt;
  DefaultsValue::Array items;
  for (const QJsonValue& item : doc.array()) {
    if (!item.isString()) return std::nullopt;
    auto value = decodeAt(item.toString(), depth + 1);
    if (!value) return std::nullopt;
    items.push_back(std::move(*value));
  }
  return DefaultsValue(std::move(items));
}

// Same rules as decodeArray; the JSON object's keys become dictionary keys as they stand, without
// originalKey.
std::optional<DefaultsValue> decodeDictionary(const QString& json, int depth) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  DefaultsValue::Dictionary entries;
  const QJsonObject object = doc.object();
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (!it.value().isString()) return std::nullopt;
    auto value = decodeAt(it.value().toString(), depth + 1);
    if (!value) return std::nullopt;
    entries.emplace(it.key().toStdString(), std::move(*value));
  }
  return DefaultsValue(std::move(entries));
}

// A text with no letter and ':' at its start, or with an unknown tag letter, is kept whole as a
// text: "hello" and "x:1" both read as texts. A known tag with a bad payload gives nothing, e.g.
// "i:12a" or "b:yes".
std::optional<DefaultsValue> decodeAt(const QString& text, int depth) {
  if (depth > maxNesting) return std::nullopt;
  if (text.size() < 2 || text[1] != u':') return DefaultsValue(text.toStdString());
  const QString payload = text.mid(2);
  bool ok = false;
  switch (text[0].unicode()) {
    case 's':
      return DefaultsValue(payload.toStdString());
    case 'i': {
      const qlonglong n = payload.toLongLong(&ok);
      if (!ok) return std::nullopt;
      return DefaultsValue(static_cast<std::int64_t>(n));
    }
    case 'r': {
      const double r = payload.toDouble(&ok);
      if (!ok) return std::nullopt;
      return DefaultsValue(r);
    }
    case 'b':
      if (payload == QStringLiteral("true")) return DefaultsValue(true);
      if (payload == QStringLiteral("false")) return DefaultsValue(false);
      return std::nullopt;
    case 'd': {
      // With AbortOnBase64DecodingErrors, invalid base64 fails instead of having its bad
      // characters skipped.
      const auto result = QByteArray::fromBase64Encoding(payload.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
      if (!result) return std::nullopt;
      const QByteArray& bytes = *result;
      return DefaultsValue(DefaultsValue::Data(bytes.begin(), bytes.end()));
    }
    case 'a':
      return decodeArray(payload, depth);
    case 'm':
      return decodeDictionary(payload, depth);
    default:
      return DefaultsValue(text.toStdString());
  }
}

}  // namespace

SettingsDefaultsBackend::SettingsDefaultsBackend(std::string folder) : folder_(std::move(folder)) {}

std::string SettingsDefaultsBackend::defaultFolder() {
  return (QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/midi-ideas"))
      .toStdString();
}

std::string SettingsDefaultsBackend::fileForDomain(const std::string& domain) const {
  return folder_ + "/" + domain + ".ini";
}

// Items of arrays and dictionaries are encoded recursively, so the array [1, "a"] is stored as
// a:["i:1","s:a"].
QString SettingsDefaultsBackend::encode(const DefaultsValue& value) {
  using Kind = DefaultsValue::Kind;
  switch (value.kind()) {
    case Kind::string:
      return QStringLiteral("s:") + QString::fromStdString(*value.string());
    case Kind::integer:
      return QStringLiteral("i:") + QString::number(static_cast<qlonglong>(*value.integer()));
    case Kind::real:
      return QStringLiteral("r:") + encodeReal(*value.real());
    case Kind::boolean:
      return *value.boolean() ? QStringLiteral("b:true") : QStringLiteral("b:false");
    case Kind::data: {
      const auto& bytes = *value.data();
      QByteArray raw(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
      return QStringLiteral("d:") + QString::fromLatin1(raw.toBase64());
    }
    case Kind::array: {
      QJsonArray items;
      for (const auto& item : *value.array()) items.append(encode(item));
      return QStringLiteral("a:") + QString::fromUtf8(QJsonDocument(items).toJson(QJsonDocument::Compact));
    }
    case Kind::dictionary: {
      QJsonObject entries;
      for (const auto& [key, item] : *value.dictionary()) entries.insert(QString::fromStdString(key), encode(item));
      return QStringLiteral("m:") + QString::fromUtf8(QJsonDocument(entries).toJson(QJsonDocument::Compact));
    }
  }
  // Reached only if kind() returns a value outside the listed kinds; gives an empty text.
  return {};
}

std::optional<DefaultsValue> SettingsDefaultsBackend::decode(const QString& text) { return decodeAt(text, 0); }

// A missing key yields an invalid QVariant and so nothing; a stored text that is malformed also
// gives nothing.
std::optional<DefaultsValue> SettingsDefaultsBackend::value(const std::string& domain, const std::string& key) {
  QSettings settings(QString::fromStdString(fileForDomain(domain)), QSettings::IniFormat);
  const QVariant stored = settings.value(storedKey(key));
  if (!stored.isValid()) return std::nullopt;
  return decode(stored.toString());
}

void SettingsDefaultsBackend::setValue(const std::string& domain, const std::string& key, const DefaultsValue& value) {
  QSettings settings(QString::fromStdString(fileForDomain(domain)), QSettings::IniFormat);
  settings.setValue(storedKey(key), encode(value));
}

void SettingsDefaultsBackend::removeValue(const std::string& domain, const std::string& key) {
  QSettings settings(QString::fromStdString(fileForDomain(domain)), QSettings::IniFormat);
  settings.remove(storedKey(key));
}

// Keys whose texts fail to decode are left out silently; the rest come back under their original
// keys.
std::map<std::string, DefaultsValue> SettingsDefaultsBackend::values(const std::string& domain) {
  QSettings settings(QString::fromStdString(fileForDomain(domain)), QSettings::IniFormat);
  std::map<std::string, DefaultsValue> all;
  for (const QString& key : settings.allKeys()) {
    if (auto v = decode(settings.value(key).toString())) all.emplace(originalKey(key), std::move(*v));
  }
  return all;
}

void SettingsDefaultsBackend::synchronize() {}

}  // namespace platform
