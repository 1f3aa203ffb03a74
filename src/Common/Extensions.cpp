// Small shared utilities (see Extensions.hpp): four-character codes, unique names, the
// process-wide folder locations and the capital-city names.
#include "Common/Extensions.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <random>

#include "Common/Logging.hpp"
#include "platform/core/Bundle.hpp"
#include "platform/core/Files.hpp"
#include "platform/core/Format.hpp"

// Splits the code high byte first, e.g. 0x41424344 into 0x41, 0x42, 0x43, 0x44. Mac OS Roman
// matches ASCII below 0x80, so this gives "ABCD".
std::string stringValue(uint32_t value) {
  const uint8_t bytes[4] = {static_cast<uint8_t>((value >> 24) & 0xFF),
                            static_cast<uint8_t>((value >> 16) & 0xFF),
                            static_cast<uint8_t>((value >> 8) & 0xFF), static_cast<uint8_t>(value & 0xFF)};
  // Every byte has a Mac OS Roman character, so decoding always yields four characters.
  return platform::decodeMacRoman(bytes);
}

namespace {

// A string that differs on every call and between processes: 128 bits from the system's
// entropy source in UUID form, then the process id and a per-process call counter. It does not
// use the program's random source, which tests script and which must stay reproducible.
std::string globallyUniqueString() {
  // The static atomic counter is shared by every call in the process. Concurrent calls still get
  // distinct serials, and the first serial is 1.
  static std::atomic<uint64_t> counter{0};
  const uint64_t serial = ++counter;
  // A fresh random_device supplies the four 32-bit words on each call.
  std::random_device device;
  uint32_t words[4];
  for (auto& word : words) word = device();
  char text[96];
  // The third group forces version nibble 4 and the fourth forces the top bits 10, as in a
  // version-4 UUID. The last group joins the low 16 bits of words[2] with all of words[3]. Then
  // come the pid in hex and the serial as 16 hex digits, at most 63 characters.
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%04X-%04X%08X-%X-%016llX", words[0], words[1] >> 16,
                (words[1] & 0x0FFF) | 0x4000, ((words[2] >> 16) & 0x3FFF) | 0x8000, words[2] & 0xFFFF,
                words[3], static_cast<unsigned>(::getpid()), static_cast<unsigned long long>(serial));
  return text;
}

}  // namespace

// With no prefix the bare string is returned. Any prefix, even an empty one, is followed by "-",
// e.g. "x" gives "x-<string>".
std::string uniqueName(const std::optional<std::string>& withPrefix) {
  std::string unique = globallyUniqueString();
  if (!withPrefix) return unique;
  return *withPrefix + "-" + unique;
}

// These stay empty until getPaths sets the first two; the shared audio and MIDI locations are not
// set in this file.
std::optional<platform::Url> documentsURL;
std::optional<platform::Url> resourcesURL;
std::optional<platform::Url> sharedURLAudio;
std::optional<platform::Url> sharedURLMIDI;

// Returns true at once for a file URL whose path exists. A non-file URL, or a failed
// createDirectories, logs its reason with the path and returns false.
bool ensureDirectoryExists(const platform::Url& url) {
  const std::string& path = url.path();
  if (url.isFileURL() && platform::fileExists(path)) return true;
  std::string error;
  if (!url.isFileURL()) {
    error = "not a file URL";
  } else if (platform::createDirectories(path, &error)) {
    return true;
  }
  debugprint("ensureDirectoryExists() : ERROR: Creating required directory '" + path + "' failed: " + error);
  return false;
}

// Each call overwrites both globals. An empty directory path leaves its global empty and prints an
// error line instead of the path.
void getPaths() {
  // The folder's file URL (none for an empty path), with the line that reports it.
  auto locate = [](const std::string& path, const std::string& what) -> std::optional<platform::Url> {
    if (path.empty()) {
      safeprint("AudioUnitViewController::getPaths() : ERROR: Audio Unit's " + what + " path is nil.");
      return std::nullopt;
    }
    const platform::Url url = platform::Url::fileURL(path);
    safeprint("AudioUnitViewController::getPaths() : Audio Unit's " + what + " path is: " + url.path());
    return url;
  };
  documentsURL = locate(platform::documentsDirectory(), "documents");
  resourcesURL = locate(platform::Bundle::resourcePath(), "resources");
}

// A compile-time table of 197 string_views that point at literals with static storage, so nothing
// is allocated. Accented names are stored as their encoded bytes, so a view's size() counts bytes,
// not characters.
constexpr std::array<std::string_view, 197> capitals = {
    "Kabul",
    "Tirana",
    "Algiers",
    "Andorra la Vella",
    "Luanda",
    "St. John's",
    "Buenos Aires",
    "Yerevan",
    "Canberra",
    "Vienna",
    "Baku",
    "Nassau",
    "Manama",
    "Dhaka",
    "Bridgetown",
    "Minsk",
    "Brussels",
    "Belmopan",
    "Porto Novo",
    "Thimphu",
    "Sucre",
    "Sarajevo",
    "Gaborone",
    "Brasilia",
    "Bandar Seri Begawan",
    "Sofia",
    "Ouagadougou",
    "Bujumbura",
    "Phnom Penh",
    "Yaoundé",
    "Ottawa",
    "Praia",
    "Bangui",
    "N'Djamena",
    "Santiago",
    "Beijing",
    "Bogota",
    "Moroni",
    "San José",
    "Zagreb",
    "Havana",
    "Nicosia",
    "Prague",
    "Kinshasa",
    "Copenagen",
    "Djibouti",
    "Roseau",
    "Santo Domingo",
    "Dili",
    "Quito",
    "Cairo",
    "San Salvador",
    "Malabo",
    "Asmara",
    "Tallinn",
    "Mbabane",
    "Addis Ababa",
    "Suva",
    "Helsinki",
    "Paris",
    "Libreville",
    "Banjul",
    "Tbilisi",
    "Berlin",
    "Accra",
    "Athens",
    "St. George's",
    "Guatemala City",
    "Conakry",
    "Bissau",
    "Georgetown",
    "Port-au-Prince",
    "Tegucigalpa",
    "Budapest",
    "Reykjavík",
    "New Delhi",
    "Jakarta",
    "Tehran",
    "Baghdad",
    "Dublin",
    "Jerusalem",
    "Rome",
    "Yamoussoukro",
    "Kingston",
    "Tokyo",
    "Amman",
    "Astana",
    "Nairobi",
    "Tarawa",
    "Pyongyang",
    "Seoul",
    "Pristina",
    "Kuwait City",
    "Bishkek",
    "Vientiane",
    "Riga",
    "Beirut",
    "Maseru",
    "Monrovia",
    "Tripoli",
    "Vaduz",
    "Vilnius",
    "Luxembourg",
    "Antananarivo",
    "Lilongwe",
    "Kuala Lumpur",
    "Malé",
    "Bamako",
    "Valletta",
    "Majuro",
    "Nouakchott",
    "Port Louis",
    "Mexico City",
    "Palikir",
    "Chisinau",
    "Monaco",
    "Ulaanbaatar",
    "Podgorica",
    "Rabat",
    "Maputo",
    "Naypyidaw",
    "Windhoek",
    "Yaren",
    "Kathmandu",
    "Amsterdam",
    "Wellington",
    "Managua",
    "Niamey",
    "Abuja",
    "Skopje",
    "Oslo",
    "Muscat",
    "Islamabad",
    "Melekeok",
    "East Jerusalem",
    "Panama City",
    "Port Moresby",
    "Asunción",
    "Lima",
    "Manila",
    "Warsaw",
    "Lisbon",
    "Doha",
    "Brazzaville",
    "Bucharest",
    "Moscow",
    "Kigali",
    "Basseterre",
    "Castries",
    "Kingstown",
    "Apia",
    "San Marino",
    "São Tomé",
    "Riyadh",
    "Dakar",
    "Belgrade",
    "Victoria",
    "Freetown",
    "Singapore",
    "Bratislava",
    "Ljubljana",
    "Honiara",
    "Mogadishu",
    "Pretoria",
    "Juba",
    "Madrid",
    "Sri Jayawardenapura Kotte",
    "Khartoum",
    "Paramaribo",
    "Stockholm",
    "Bern",
    "Damascus",
    "Taipei",
    "Dushanbe",
    "Dodoma",
    "Bangkok",
    "Lomé",
    "Nukualofa",
    "Port of Spain",
    "Tunis",
    "Ankara",
    "Ashgabat",
    "Funafuti",
    "Kampala",
    "Kiev",
    "Abu Dhabi",
    "London",
    "Washington D.C.",
    "Montevideo",
    "Tashkent",
    "Port Vila",
    "Vatican City",
    "Caracas",
    "Hanoi",
    "Sana'a",
    "Lusaka",
    "Harare",
};
