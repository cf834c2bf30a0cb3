/*
 * Writes the user's file-type associations in three steps, each of which reads a file, merges into
 * it and writes it back whole: the MIME package of own types, the desktop entry, and the default
 * list. AssociateFileTypes drives the steps, and the helpers in the unnamed namespace parse and
 * produce the desktop-entry, XML package and INI texts. DesktopExecValue and SplitDesktopExecValue
 * quote and unquote the Exec line. A missing file reads as empty text, so the first run starts
 * from nothing and later runs add to what is there. The package is written and the MIME cache
 * rebuilt before the entry and the list name the new types.
 */
#include "platform/file_associations.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string_view>

#include "platform/exceptions.h"
#include "platform/safe_file.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kDefaultGroup = "Default Applications";

// An absolute path in the variable wins. An unset, empty or relative value falls back to the given
// folder under $HOME, or under Qt's home path when HOME is unset or empty. Example:
// XDG_DATA_HOME="data" with HOME=/home/u gives /home/u/.local/share.
fs::path EnvFolder(const char* name, const char* fallbackUnderHome) {
  if (const char* v = std::getenv(name); v && *v && fs::path(v).is_absolute()) return v;
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : QDir::homePath().toStdString()) / fallbackUnderHome;
}

// Each byte goes to tolower as unsigned char, so bytes above 127 never reach it as negative
// values.
std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Blanks and tabs go from both ends, and a carriage return from the end too, so the lines of a
// file with CRLF endings compare equal to their plain form.
std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
  return s.substr(a, b - a);
}

// A file that does not exist counts as read, with empty text, so callers build it from nothing.
// Only a file that exists but cannot be opened gives false.
bool ReadWholeFile(const fs::path& file, std::string& text) {
  QFile f(QString::fromStdString(file.string()));
  if (!f.exists()) {
    text.clear();
    return true;
  }
  if (!f.open(QIODevice::ReadOnly)) return false;
  const QByteArray bytes = f.readAll();
  text.assign(bytes.constData(), size_t(bytes.size()));
  return true;
}

// Through a temporary file beside the target: a failure leaves the old file whole.
bool WriteWholeFile(const fs::path& file, const std::string& text, std::string* error) {
  // The folders are made first so that a file in a new folder can be written. Only an EStreamError
  // from the save becomes false, with its message.
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  try {
    SaveFileSafely(file, text);
  } catch (const EStreamError& e) {
    if (error) *error = e.what();
    return false;
  }
  return true;
}

// The types listed by the "MimeType=" line of a desktop entry's text.
std::vector<std::string> DesktopMimeTypes(const std::string& text) {
  // A group header switches inEntry, so only lines of [Desktop Entry] count. The key must be
  // exactly MimeType, so "MimeType[de]=" is skipped. Example: "MimeType=image/png; image/gif;;"
  // gives image/png and image/gif, with empty items dropped.
  std::vector<std::string> types;
  std::istringstream in(text);
  std::string line;
  bool inEntry = false;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (!line.empty() && line.front() == '[') inEntry = line == "[Desktop Entry]";
    if (!inEntry || line.rfind("MimeType", 0) != 0) continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos || Trim(line.substr(0, eq)) != "MimeType") continue;
    std::istringstream list(line.substr(eq + 1));
    std::string t;
    while (std::getline(list, t, ';'))
      if (!Trim(t).empty()) types.push_back(Trim(t));
  }
  return types;
}

// The string escapes of a desktop entry value.
std::string EscapeDesktopString(const std::string& s) {
  // Blanks are not written as \s. The reader below accepts both forms.
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

// An unknown escape keeps its backslash and character, so `\$` passes through for the Exec
// splitter's quote rules. A lone backslash at the end is copied as it is.
std::string UnescapeDesktopString(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    const char n = s[++i];
    switch (n) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      default:
        out += '\\';
        out += n;
    }
  }
  return out;
}

// The set keeps globs unique and sorted.
struct TOwnType {
  std::string Comment;
  std::set<std::string> Globs;
};

// The types of our MIME package, read back so that a later call adds to them.
std::map<std::string, TOwnType> ReadOwnTypes(const std::string& xml) {
  // A glob, or the untranslated comment (one without xml:lang), goes to the mime-type element it
  // sits in. Anything outside a mime-type is ignored. Empty text gives an empty map, and a reader
  // error ends the loop with the types found before it.
  std::map<std::string, TOwnType> types;
  QXmlStreamReader r(QByteArray::fromStdString(xml));
  std::string current;
  while (!r.atEnd()) {
    r.readNext();
    if (r.isStartElement()) {
      if (r.name() == u"mime-type") {
        current = r.attributes().value("type").toString().toStdString();
        // The entry is made even without a glob or comment, so the type is kept on rewrite.
        if (!current.empty()) types[current];
      } else if (r.name() == u"glob" && !current.empty()) {
        types[current].Globs.insert(r.attributes().value("pattern").toString().toStdString());
      } else if (r.name() == u"comment" && !current.empty() && r.attributes().value("xml:lang").isEmpty()) {
        types[current].Comment = r.readElementText().toStdString();
      }
    } else if (r.isEndElement() && r.name() == u"mime-type") {
      current.clear();
    }
  }
  return types;
}

std::string OwnTypesXml(const std::map<std::string, TOwnType>& types) {
  // Types come out in map order, sorted by name. Each carries the one untranslated comment kept by
  // ReadOwnTypes.
  QByteArray bytes;
  QXmlStreamWriter w(&bytes);
  w.setAutoFormatting(true);
  w.writeStartDocument();
  w.writeStartElement("mime-info");
  w.writeDefaultNamespace("http://www.freedesktop.org/standards/shared-mime-info");
  for (const auto& [type, t] : types) {
    w.writeStartElement("mime-type");
    w.writeAttribute("type", QString::fromStdString(type));
    w.writeTextElement("comment", QString::fromStdString(t.Comment));
    for (const std::string& g : t.Globs) {
      w.writeStartElement("glob");
      w.writeAttribute("pattern", QString::fromStdString(g));
      w.writeEndElement();
    }
    w.writeEndElement();
  }
  w.writeEndElement();
  w.writeEndDocument();
  return bytes.toStdString();
}

// Each type is followed by ';'. Example: {"image/png", "image/x-vardo-pdd"} gives
// "MimeType=image/png;image/x-vardo-pdd;". The entry is rebuilt whole, so only the types passed in
// are listed.
std::string DesktopEntryText(const std::string& programPath, const std::string& fieldCode,
                             const std::vector<std::string>& types) {
  std::string mime;
  for (const std::string& t : types) mime += t + ";";
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Vardo Redivivaroz\n"
         "GenericName=Photo Editor\n"
         "Comment=Edit pictures on layers with tools, filters and adjustments\n"
         "Exec=" +
         DesktopExecValue(programPath, fieldCode) +
         "\n"
         "Terminal=false\n"
         "Categories=Graphics;2DGraphics;RasterGraphics;\n"
         "MimeType=" +
         mime + "\n";
}

}  // namespace

// Example: with neither variable set and HOME=/home/u, the folders are /home/u/.local/share and
// /home/u/.config.
TAssociationFolders UserAssociationFolders() {
  return {EnvFolder("XDG_DATA_HOME", ".local/share"), EnvFolder("XDG_CONFIG_HOME", ".config")};
}

std::string KnownMimeTypeForExtension(const std::string& extension) {
  // The database is built once, on the first call. The lookup takes the file name "file" plus the
  // lowered extension, ".JPG" giving "file.jpg", and uses the first type it finds.
  static const QMimeDatabase db;
  const QList<QMimeType> types = db.mimeTypesForFileName(QString::fromStdString("file" + Lower(extension)));
  return types.isEmpty() ? std::string() : types.front().name().toStdString();
}

std::string OwnMimeTypeForExtension(const std::string& extension) {
  // Example: ".PDD" gives "image/x-vardo-pdd".
  std::string e = Lower(extension);
  if (!e.empty() && e.front() == '.') e.erase(0, 1);
  return "image/x-vardo-" + e;
}

std::string DesktopExecValue(const std::string& programPath, const std::string& fieldCode) {
  // A path with a reserved character (a blank, a quote, a shell character) is
  // quoted, and inside the quotes '"', '`', '$' and '\' take a backslash. A
  // plain path stays bare, as the desktop's simpler readers expect (xdg-mime
  // takes the first word as it is). A literal '%' is doubled either way, and
  // the string escapes come on top.
  constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  // Example with "%F": /usr/bin/vardo gives `/usr/bin/vardo %F`, and "/opt/my app/vardo" gives
  // `"/opt/my app/vardo" %F`.
  if (programPath.find_first_of(kReserved) == std::string::npos) {
    std::string bare;
    for (char c : programPath) bare += c == '%' ? std::string("%%") : std::string(1, c);
    std::string value = EscapeDesktopString(bare);
    if (!fieldCode.empty()) value += " " + fieldCode;
    return value;
  }
  std::string quoted = "\"";
  for (char c : programPath) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    // A '%' is doubled inside the quotes too.
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  // The string escapes go on after the quoting, so a path backslash becomes `\\` from quoting and
  // then `\\\\`. SplitDesktopExecValue undoes these steps in the opposite order.
  std::string value = EscapeDesktopString(quoted);
  if (!fieldCode.empty()) value += " " + fieldCode;
  return value;
}

std::vector<std::string> SplitDesktopExecValue(const std::string& value) {
  // The string escapes are removed first. The text is then split on blanks, tabs and newlines
  // outside quotes. Inside quotes a backslash takes the next character literally, and "%%" gives
  // "%" everywhere. A single '%' stays, so "%F" comes back as its own argument. Example: `"/opt/my
  // app/vardo" %F` gives {"/opt/my app/vardo", "%F"}.
  const std::string s = UnescapeDesktopString(value);
  std::vector<std::string> args;
  std::string cur;
  bool inArg = false, quoted = false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (quoted) {
      if (c == '\\' && i + 1 < s.size()) {
        cur += s[++i];
      } else if (c == '"') {
        quoted = false;
      } else if (c == '%' && i + 1 < s.size() && s[i + 1] == '%') {
        cur += '%';
        ++i;
      } else {
        cur += c;
      }
    } else if (c == ' ' || c == '\t' || c == '\n') {
      if (inArg) args.push_back(cur);
      cur.clear();
      inArg = false;
    } else if (c == '"') {
      // A quote also starts the argument, so `""` yields an empty argument.
      quoted = inArg = true;
    } else {
      if (c == '%' && i + 1 < s.size() && s[i + 1] == '%') ++i;
      cur += c;
      inArg = true;
    }
  }
  if (inArg) args.push_back(cur);
  return args;
}

std::string SetIniValue(const std::string& text, const std::string& group, const std::string& key,
                        const std::string& value) {
  // getline drops the newlines, and the output ends every line with one, so a text without a final
  // newline gains it.
  std::vector<std::string> lines;
  {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
  }
  const std::string header = "[" + group + "]";
  const std::string entry = key + "=" + value;
  // groupAt is -1 while the group is not found, the header's index once it is, and -2 after a
  // replacement. lastInGroup tracks the group's last non-blank line, so a new key goes before the
  // blank lines that separate groups.
  int groupAt = -1, lastInGroup = -1;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string t = Trim(lines[i]);
    if (!t.empty() && t.front() == '[') {
      // The next header after ours ends the search.
      if (groupAt >= 0) break;
      if (t == header) groupAt = lastInGroup = int(i);
      continue;
    }
    if (groupAt < 0) continue;
    if (!t.empty()) lastInGroup = int(i);
    const size_t eq = t.find('=');
    // The first line whose trimmed key matches is replaced by the unspaced "key=value".
    if (eq != std::string::npos && Trim(t.substr(0, eq)) == key) {
      lines[i] = entry;
      groupAt = -2;  // done
      break;
    }
  }
  if (groupAt == -1) {
    // A blank line separates the new group from the text. Example: empty text gives "[Default
    // Applications]\nimage/png=vardo.desktop;\n".
    if (!lines.empty() && !Trim(lines.back()).empty()) lines.emplace_back();
    lines.push_back(header);
    lines.push_back(entry);
  } else if (groupAt >= 0) {
    // Example: "[Default Applications]\na=x\n\n[Added Associations]" with key b gives lastInGroup
    // 1, so "b=..." is inserted at 2, before the blank line.
    lines.insert(lines.begin() + lastInGroup + 1, entry);
  }
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

bool AssociateFileTypes(const std::vector<TFileTypeAssociation>& types, const std::string& programPath,
                        const std::string& fieldCode, const TAssociationFolders& folders, std::string* error) {
  // The MIME type of every extension; extensions the database lacks get ours.
  std::vector<std::string> mimeTypes;
  const fs::path packageFile = folders.DataHome / "mime" / "packages" / kMimePackageName;
  std::string packageText;
  if (!ReadWholeFile(packageFile, packageText)) {
    if (error) *error = "Cannot read " + packageFile.string();
    return false;
  }
  std::map<std::string, TOwnType> own = ReadOwnTypes(packageText);
  bool ownChanged = false;
  for (const TFileTypeAssociation& t : types) {
    const std::string ownType = OwnMimeTypeForExtension(t.Extension);
    std::string type = KnownMimeTypeForExtension(t.Extension);
    // Our own type is used when the database knows none, or when an earlier run already made it.
    // An extension therefore keeps the type it first got.
    if (type.empty() || own.count(ownType)) {
      type = ownType;
      TOwnType& o = own[type];
      // Example: ".PDD" described "Vardo pdd file" gives the glob "*.pdd" on image/x-vardo-pdd.
      const std::string glob = "*" + Lower(t.Extension);
      // The package is rewritten only when a comment or glob differs.
      if (o.Comment != t.Description || !o.Globs.count(glob)) {
        o.Comment = t.Description;
        o.Globs.insert(glob);
        ownChanged = true;
      }
    }
    // mimeTypes keeps the first-seen order without duplicates.
    if (std::find(mimeTypes.begin(), mimeTypes.end(), type) == mimeTypes.end()) mimeTypes.push_back(type);
  }
  if (ownChanged) {
    if (!WriteWholeFile(packageFile, OwnTypesXml(own), error)) return false;
    // The desktop reads types from the database's cache: rebuild it.
    const QString tool = QStandardPaths::findExecutable("update-mime-database");
    // Without the tool the cache step is skipped and the run goes on. A run over 30 seconds, a
    // crash or a nonzero exit gives false with its error output.
    if (!tool.isEmpty()) {
      QProcess p;
      p.start(tool, {QString::fromStdString((folders.DataHome / "mime").string())});
      if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (error) *error = "update-mime-database failed: " + QString::fromLocal8Bit(p.readAllStandardError()).toStdString();
        return false;
      }
    }
  }

  // The desktop entry, keeping the types it had.
  const fs::path entryFile = folders.DataHome / "applications" / kDesktopEntryName;
  std::string entryText;
  if (!ReadWholeFile(entryFile, entryText)) {
    if (error) *error = "Cannot read " + entryFile.string();
    return false;
  }
  // Types already in the entry come first, and new ones are appended.
  std::vector<std::string> all = DesktopMimeTypes(entryText);
  for (const std::string& t : mimeTypes)
    if (std::find(all.begin(), all.end(), t) == all.end()) all.push_back(t);
  if (!WriteWholeFile(entryFile, DesktopEntryText(programPath, fieldCode, all), error)) return false;

  // The defaults: only the lines of our types change.
  const fs::path listFile = folders.ConfigHome / "mimeapps.list";
  std::string listText;
  if (!ReadWholeFile(listFile, listText)) {
    if (error) *error = "Cannot read " + listFile.string();
    return false;
  }
  for (const std::string& t : mimeTypes)
    listText = SetIniValue(listText, kDefaultGroup, t, std::string(kDesktopEntryName) + ";");
  // A failure here leaves the package and entry written above.
  return WriteWholeFile(listFile, listText, error);
}
