/*
 * Takes JSON-RPC messages from an editor and turns each into a change of state, an answer or both.
 * Receive checks a message's form and Dispatch finds its handler; a fault in the parameters is
 * kept in Params and reported by Receive once the handler is back. Notifications alter the entries
 * of documents_ and set a due time; the check itself runs later in PublishDue, or sooner when a
 * request goes through Checked. Initialize has to succeed before other work is taken, and after
 * shutdown only exit has an effect. Times come in as `now`, in the unit of the debounce.
 */
#include "evkmap/lsp/server.h"

#include <algorithm>
#include <cinttypes>
#include <limits>
#include <memory>
#include <utility>

#include "evkmap/check/findings.h"
#include "formats/ascii.h"
#include "formats/dos_file.h"
#include "formats/terrain_config.h"
#include "formats/text_format.h"

namespace evkmap::lsp {
namespace {

using evk::Formatted;

constexpr std::string_view kVersion = EVK_VERSION;

// The protocol's MessageType.
constexpr int kLogError = 1;
constexpr int kLogWarning = 2;
constexpr int kLogInfo = 3;

// Why a text is no JSON, as nlohmann-json says it: the reader's error,
// found without an exception (the WebAssembly build catches none).
struct JsonError {
  // Stays empty unless parse_error is called.
  std::string what;
  // True tells sax_parse to go on. These handlers drop what they are given, so the reader runs
  // through the text until it meets an error.
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(Json::number_integer_t) { return true; }
  bool number_unsigned(Json::number_unsigned_t) { return true; }
  bool number_float(Json::number_float_t, const Json::string_t&) { return true; }
  bool string(Json::string_t&) { return true; }
  bool binary(Json::binary_t&) { return true; }
  bool start_object(std::size_t) { return true; }
  bool key(Json::string_t&) { return true; }
  bool end_object() { return true; }
  bool start_array(std::size_t) { return true; }
  bool end_array() { return true; }
  // Called by the parser where it would otherwise throw. The text is copied because the exception
  // lives only for the call; false ends the parse.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    what = error.what();
    return false;
  }
};

// A folder's name as a prefix of the names in it.
std::string AsFolder(std::string name) {
  // "maps" becomes "maps/" and "maps/" stays. An empty name stays empty, since a slash alone would
  // name the root.
  if (!name.empty() && !evk::IsNameSeparator(name.back())) name += '/';
  return name;
}

// Whether the last component of a URI names mapset.txt, in any letter case.
bool NamesTerrainConfig(std::string_view uri) {
  // A URI without a slash is compared whole.
  const std::size_t slash = uri.find_last_of('/');
  const std::string_view last = slash == std::string_view::npos ? uri : uri.substr(slash + 1);
  return evk::EqualIgnoringAsciiCase(last, evk::kTerrainConfigName);
}

}  // namespace

// Walks a dotted path one member at a time. "textDocument.uri" has its dot at 12, so the first
// pass takes "textDocument", the second starts at 13, finds no further dot and returns "uri". The
// pointer leads into the message's own JSON and is good only as long as that lives. Null means
// there is no such member, and the params have failed if it was needed.
const Json* Params::Member(const Json& object, std::string_view path, std::string_view shown,
                           bool needed) {
  const Json* at = &object;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = path.find('.', start);
    const std::string name(
        path.substr(start, dot == std::string_view::npos ? path.npos : dot - start));
    // find is only asked of an object; for another kind of value end() stands in, and the test
    // below gives up before it is used.
    const auto found = at->is_object() ? at->find(name) : at->end();
    // A member that is null counts as missing, and so does a step into a value that is no object:
    // "range.start" where range is 5.
    if (!at->is_object() || found == at->end() || found->is_null()) {
      if (needed) Fail(Shown(shown, path) + " is missing");
      return nullptr;
    }
    at = &*found;
    if (dot == std::string_view::npos) return at;
    start = dot + 1;
  }
}

// Returns a reference to avoid copying whole document texts. On failure it refers to a static
// empty string, which outlives the call, so callers may go on reading other members and test ok()
// once at the end.
const std::string& Params::Text(const Json& object, std::string_view path, std::string_view shown) {
  static const std::string kNone;
  const Json* value = Member(object, path, shown);
  if (value == nullptr) return kNone;
  if (!value->is_string()) {
    Fail(Shown(shown, path) + " is no string");
    return kNone;
  }
  return value->get_ref<const std::string&>();
}

// The unsigned case must come first: is_number_integer is true for unsigned numbers as well, and a
// large one would turn negative in the conversion. 9223372036854775808 is held to
// 9223372036854775807 instead.
std::int64_t Params::Integer(const Json& value, std::string_view shown) {
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    return static_cast<std::int64_t>(
        std::min<std::uint64_t>(number, std::numeric_limits<std::int64_t>::max()));
  }
  // A number written with a fraction or an exponent is stored as a float, so 3.0 fails here too.
  // The 0 returned is a filler that callers discard after testing ok().
  if (!value.is_number_integer()) {
    Fail(Shown(shown, "") + " is no whole number");
    return 0;
  }
  return value.get<std::int64_t>();
}

std::int64_t Params::Integer(const Json& object, std::string_view path, std::string_view shown) {
  const Json* value = Member(object, path, shown);
  return value == nullptr ? 0 : Integer(*value, std::string(shown) + std::string(path));
}

// Takes the numbers as they come, negative ones included; only OffsetOf relates them to a text.
Position Params::PositionAt(const Json& object, const std::string& path, std::string_view shown) {
  return {Integer(object, path + ".line", shown), Integer(object, path + ".character", shown)};
}

// Never fails the params: a flag that is absent, null or no boolean reads as false, so a client
// that leaves out a capability is treated as lacking it.
bool Params::Flag(std::string_view path) {
  const Json* value = Member(params_, path, "", false);
  return value != nullptr && value->is_boolean() && value->get<bool>();
}

// `shown` is the way to the object that `path` starts from. "contentChanges[0]." with
// "range.start.line" gives "params.contentChanges[0].range.start.line".
std::string Params::Shown(std::string_view shown, std::string_view path) {
  return "params." + std::string(shown) + std::string(path);
}

std::optional<std::string> FileNameOfUri(std::string_view uri) {
  constexpr std::string_view kScheme = "file://";
  if (uri.size() < kScheme.size() ||
      !evk::EqualIgnoringAsciiCase(uri.substr(0, kScheme.size()), kScheme)) {
    return std::nullopt;
  }
  uri.remove_prefix(kScheme.size());
  // The authority: none, or localhost; another host's files are a share.
  const std::size_t slash = uri.find('/');
  // Without a slash the count is npos, so all that remains is the host and the path after it is
  // empty.
  const std::string_view host = uri.substr(0, slash);
  std::string path = host.empty() || evk::EqualIgnoringAsciiCase(host, "localhost")
                         ? std::string()
                         : "//" + std::string(host);
  const std::string_view rest = slash == std::string_view::npos ? "" : uri.substr(slash);
  // The value of a hex digit in either letter case, or -1 for any other character, which marks an
  // escape as malformed.
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    const char lower = evk::AsciiLower(c);
    if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < rest.size(); ++i) {
    // A percent sign without two hex digits after it is kept as it stands: "50%.evk" is unchanged.
    // The bound on i + 2 keeps both reads inside the text.
    if (rest[i] == '%' && i + 2 < rest.size() && digit(rest[i + 1]) >= 0 &&
        digit(rest[i + 2]) >= 0) {
      // "%20" gives 2 * 16 + 0 = 32, a space. Bytes are decoded singly, so a UTF-8 character
      // written as several escapes comes together in the path.
      path += static_cast<char>(digit(rest[i + 1]) * 16 + digit(rest[i + 2]));
      i += 2;
    } else {
      path += rest[i];
    }
  }
  // An escape "%00" decodes to a NUL, which would cut the name short wherever it is used as a C
  // string.
  if (path.find('\0') != std::string::npos) return std::nullopt;
  return evk::NameOfUriPath(path);
}

Server::Server(Send send) : send_(std::move(send)) {}

void Server::SendMessage(const Json& message) {
  // After one failed send, later messages are dropped without another try.
  if (send_failed_) return;
  // Bytes of a quoted value that are no UTF-8 go out as U+FFFD.
  if (!send_(message.dump(-1, ' ', false, Json::error_handler_t::replace))) send_failed_ = true;
}

void Server::Respond(const Json& id, Json result) {
  SendMessage({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
}

// `id` is JSON null when the request cannot be told, as JSON-RPC has it for messages that could
// not be read.
void Server::RespondError(const Json& id, ErrorCode code, const std::string& message) {
  SendMessage({{"jsonrpc", "2.0"},
               {"id", id},
               {"error", {{"code", static_cast<int>(code)}, {"message", message}}}});
}

void Server::LogMessage(int type, const std::string& text) {
  SendMessage({{"jsonrpc", "2.0"},
               {"method", "window/logMessage"},
               {"params", {{"type", type}, {"message", text}}}});
}

void Server::Fault(const std::string& what) {
  RespondError(nullptr, ErrorCode::kParseError, "evkmap lsp: " + what);
}

// The checks go from the outside in: JSON, object, id, method, version, params. Until the id has
// been checked, errors are answered with a null id; after that, with the message's own. Bad params
// are answered only if there is an id, since a notification must get no response, and are logged
// otherwise.
void Server::Receive(std::string_view body, std::int64_t now) {
  // With the last argument false a malformed text yields a discarded value in place of an
  // exception.
  const Json message = Json::parse(body, nullptr, false);
  if (message.is_discarded()) {
    JsonError error;
    // The text is read a second time just for the wording of the error. The result is known to be
    // false, so it is ignored.
    static_cast<void>(Json::sax_parse(body, &error));
    RespondError(nullptr, ErrorCode::kParseError,
                 "evkmap lsp: the message is no JSON: " + error.what);
    return;
  }
  if (!message.is_object()) {
    RespondError(nullptr, ErrorCode::kInvalidRequest,
                 message.is_array()
                     ? "evkmap lsp: a batch of messages is not taken: send them one by one"
                     : "evkmap lsp: the message is no JSON object");
    return;
  }
  const auto id_member = message.find("id");
  const bool has_id = id_member != message.end();
  // A null id is refused as well: the member is present, so the message is no notification, yet
  // null could not be matched to an answer.
  if (has_id && !id_member->is_string() && !id_member->is_number_integer()) {
    RespondError(nullptr, ErrorCode::kInvalidRequest,
                 "evkmap lsp: the message's id is neither a string nor a whole number");
    return;
  }
  // Without an id this is JSON null, which lets the error answers below use it in both cases.
  const Json id = has_id ? *id_member : Json();
  const auto method = message.find("method");
  if (method == message.end()) {
    // An answer to a request of the server's (client/registerCapability).
    if (has_id && (message.contains("result") || message.contains("error"))) return;
    RespondError(id, ErrorCode::kInvalidRequest, "evkmap lsp: the message has no method");
    return;
  }
  const auto version = message.find("jsonrpc");
  if (version == message.end() || *version != "2.0") {
    RespondError(id, ErrorCode::kInvalidRequest,
                 "evkmap lsp: the message is no JSON-RPC 2.0 (\"jsonrpc\": \"2.0\")");
    return;
  }
  if (!method->is_string()) {
    RespondError(id, ErrorCode::kInvalidRequest, "evkmap lsp: the method is no string");
    return;
  }
  const std::string& name = method->get_ref<const std::string&>();
  const auto params = message.find("params");
  // Absent or null params are read as an empty object, so a method that needs a member reports it
  // as missing by name. Static, so references into it outlast the call.
  static const Json kNoParams = Json::object();
  if (params != message.end() && !params->is_object() && !params->is_null()) {
    if (has_id) {
      RespondError(id, ErrorCode::kInvalidParams, name + ": params must be an object");
    } else {
      LogMessage(kLogError, name + ": params must be an object: the notification is dropped");
    }
    return;
  }
  Params taken(params == message.end() || params->is_null() ? kNoParams : *params);
  Dispatch(name, taken, has_id ? &id : nullptr, now);
  // Dispatch leaves a request with failed params unanswered, so this is its one answer.
  if (taken.ok()) return;
  if (has_id) {
    RespondError(id, ErrorCode::kInvalidParams, name + ": " + taken.error());
  } else {
    LogMessage(kLogError, name + ": " + taken.error() + ": the notification is dropped");
  }
}

// The tests stand in order of the server's life: exit works in any state, then the shut-down state
// is tested, then the uninitialized one. `id` is null for a notification, and in a state that
// refuses work such a message is dropped without a word.
void Server::Dispatch(const std::string& method, Params& params, const Json* id, std::int64_t now) {
  // The notifications, by name.
  if (method == "exit") {
    exited_ = true;
    return;
  }
  if (shut_down_) {
    if (id != nullptr) {
      RespondError(*id, ErrorCode::kInvalidRequest,
                   method + ": the server is shut down: only exit may follow");
    }
    return;
  }
  if (!initialized_ && method != "initialize") {
    if (id != nullptr) {
      RespondError(*id, ErrorCode::kServerNotInitialized,
                   method + ": the server is not initialized: initialize comes first");
    }
    return;
  }
  using Notification = void (Server::*)(Params&, std::int64_t);
  // Handlers that share one signature are looked up here. Initialized and DidClose take other
  // arguments and are called by name below.
  static const std::map<std::string, Notification, std::less<>> kNotifications = {
      {"textDocument/didOpen", &Server::DidOpen},
      {"textDocument/didChange", &Server::DidChange},
      {"textDocument/didSave", &Server::DidSave},
      {"workspace/didChangeWatchedFiles", &Server::DidChangeWatchedFiles},
      {"workspace/didChangeWorkspaceFolders", &Server::DidChangeWorkspaceFolders},
  };
  const bool notification = kNotifications.contains(method) || method == "initialized" ||
                            method == "textDocument/didClose" || method.starts_with("$/");
  if (notification) {
    // A notification's name with an id is answered with an error and not carried out; the sender
    // would otherwise wait for a response.
    if (id != nullptr) {
      RespondError(*id, ErrorCode::kMethodNotFound,
                   method + " is a notification, not a request: it takes no id");
      return;
    }
    if (const auto found = kNotifications.find(method); found != kNotifications.end()) {
      (this->*(found->second))(params, now);
    } else if (method == "initialized") {
      Initialized();
    } else if (method == "textDocument/didClose") {
      DidClose(params);
    }
    return;  // $/cancelRequest, $/setTrace: every request is answered at once
  }
  using Request = Json (Server::*)(Params&);
  static const std::map<std::string, Request, std::less<>> kRequests = {
      {"initialize", &Server::Initialize},
      {"textDocument/codeAction", &Server::CodeAction},
      {"textDocument/hover", &Server::Hover},
      {"textDocument/documentSymbol", &Server::DocumentSymbol},
      {"textDocument/formatting", &Server::Formatting},
  };
  const auto found = kRequests.find(method);
  // shutdown has no entry in the table, so `found` is the end for it. It has to be dealt with
  // before `found` is used below.
  if (found == kRequests.end() && method != "shutdown") {
    if (id != nullptr) {
      RespondError(*id, ErrorCode::kMethodNotFound, "unknown method " + method);
    }
    return;  // a notification the server has no use for
  }
  // Not carried out either, so an initialize or shutdown without an id leaves the state as it was.
  if (id == nullptr) {
    LogMessage(kLogWarning, method + " is a request and came without an id: not answered");
    return;
  }
  if (method == "shutdown") {
    shut_down_ = true;
    // Drops the waiting checks, so PublishDue sends no diagnostics after the shutdown.
    for (auto& [uri, open] : documents_) open.due.reset();
    Respond(*id, nullptr);
    return;
  }
  // Refused before the handler runs, as a second run would replace the encoding and the folders
  // under documents already open.
  if (method == "initialize" && initialized_) {
    RespondError(*id, ErrorCode::kInvalidRequest, "initialize: the server is initialized already");
    return;
  }
  Json result = (this->*(found->second))(params);
  // Params that could not be taken are answered by the caller.
  if (params.ok()) Respond(*id, std::move(result));
}

// Everything that can fail is read into locals first and the members are set only after the test
// of ok(). A refused initialize thus leaves the server uninitialized, and the client can send
// another.
Json Server::Initialize(Params& params) {
  const Json* encodings =
      params.Member(params.root(), "capabilities.general.positionEncodings", "", false);
  // UTF-8 is taken wherever it stands in the client's list. Otherwise positions count UTF-16
  // units, the protocol's default.
  const bool utf8 = encodings != nullptr && encodings->is_array() &&
                    std::find(encodings->begin(), encodings->end(), "utf-8") != encodings->end();
  std::int64_t debounce = kDefaultDebounce;
  if (const Json* asked =
          params.Member(params.root(), "initializationOptions.debounceMilliseconds", "", false)) {
    debounce = params.Integer(*asked, "initializationOptions.debounceMilliseconds");
    // ok() is tested first so that the filler 0 of a value that is no whole number is not judged
    // as a delay.
    if (params.ok() && (debounce < 0 || debounce > kLongestDebounce)) {
      params.Fail(Formatted("params.initializationOptions.debounceMilliseconds is %" PRId64
                            ", outside 0 to %" PRId64,
                            debounce, kLongestDebounce));
    }
  }
  std::vector<std::string> folders;
  // The newest form wins: workspaceFolders, then rootUri, then rootPath. An empty array still
  // counts as given and leaves no folders, while null falls through to rootUri. Folders whose URI
  // names no file are passed over.
  const Json* listed = params.Member(params.root(), "workspaceFolders", "", false);
  if (listed != nullptr && listed->is_array()) {
    for (const Json& folder : *listed) {
      if (const std::optional<std::string> name =
              FileNameOfUri(params.Text(folder, "uri", "workspaceFolders[]."))) {
        folders.push_back(AsFolder(*name));
      }
    }
  } else if (const Json* root = params.Member(params.root(), "rootUri", "", false)) {
    if (root->is_string()) {
      if (const std::optional<std::string> name = FileNameOfUri(root->get<std::string>())) {
        folders.push_back(AsFolder(*name));
      }
    }
  } else if (const Json* path = params.Member(params.root(), "rootPath", "", false);
             path != nullptr && path->is_string()) {
    folders.push_back(AsFolder(path->get<std::string>()));
  }
  if (!params.ok()) return nullptr;
  encoding_ = utf8 ? PositionEncoding::kUtf8 : PositionEncoding::kUtf16;
  hierarchical_symbols_ =
      params.Flag("capabilities.textDocument.documentSymbol.hierarchicalDocumentSymbolSupport");
  versioned_edits_ = params.Flag("capabilities.workspace.workspaceEdit.documentChanges");
  watch_registration_ =
      params.Flag("capabilities.workspace.didChangeWatchedFiles.dynamicRegistration");
  debounce_ = debounce;
  workspace_folders_ = std::move(folders);
  initialized_ = true;
  Json capabilities = Json::object();
  // The choice is named only to a client that sent positionEncodings; others take UTF-16 for
  // granted.
  if (encodings != nullptr) {
    capabilities["positionEncoding"] = utf8 ? "utf-8" : "utf-16";
  }
  capabilities["textDocumentSync"] = {
      {"openClose", true}, {"change", 2}, {"save", {{"includeText", false}}}};
  capabilities["codeActionProvider"] = {{"codeActionKinds", {"quickfix", "source.fixAll"}}};
  capabilities["hoverProvider"] = true;
  capabilities["documentSymbolProvider"] = true;
  capabilities["documentFormattingProvider"] = true;
  capabilities["workspace"] = {
      {"workspaceFolders", {{"supported", true}, {"changeNotifications", true}}}};
  return {{"capabilities", std::move(capabilities)},
          {"serverInfo", {{"name", "evkmap"}, {"version", kVersion}}}};
}

// Asks the client to report changes of mapset.txt, if it allows such a request after the start.
// Its answer has a result or an error but no method, and Receive drops it.
void Server::Initialized() {
  if (!watch_registration_) return;
  // mapset.txt in any letter case, wherever it is.
  const Json watcher = {{"globPattern", "**/[mM][aA][pP][sS][eE][tT].[tT][xX][tT]"}};
  SendMessage({{"jsonrpc", "2.0"},
               {"id", "evkmap-" + std::to_string(next_request_++)},
               {"method", "client/registerCapability"},
               {"params",
                {{"registrations",
                  Json::array({{{"id", "evkmap-mapset"},
                                {"method", "workspace/didChangeWatchedFiles"},
                                {"registerOptions", {{"watchers", Json::array({watcher})}}}}})}}}});
}

// Each change moves the check back by debounce_, but not beyond kLongestWait after the first
// change since the last check, so steady typing cannot put it off for good. Were these 300 and
// 1000, changes at 0, 250, 500 and 750 would set 300, 550, 800 and then 1000, not 1050.
void Server::Due(Open& open, std::int64_t now, bool at_once) {
  if (!open.due) open.first_change = now;
  open.due = at_once ? now : std::min(now + debounce_, open.first_change + kLongestWait);
}

// The time until the soonest waiting check, or nothing when none waits. An overdue check counts as
// 0, not as a negative time: at 1000, checks due at 980 and 1200 give 0.
std::optional<std::int64_t> Server::DueIn(std::int64_t now) const {
  std::optional<std::int64_t> soonest;
  for (const auto& [uri, open] : documents_) {
    if (!open.due) continue;
    const std::int64_t in = std::max<std::int64_t>(*open.due - now, 0);
    if (!soonest || in < *soonest) soonest = in;
  }
  return soonest;
}

// CheckAndPublish changes an entry but adds and removes none, so the loop over the map stays
// valid.
void Server::PublishDue(std::int64_t now) {
  for (auto& [uri, open] : documents_) {
    if (open.due && *open.due <= now) CheckAndPublish(open);
  }
}

// Looks for mapset.txt anew at each check, so a changed, added or deleted one takes effect without
// anything being kept between checks. Clears the due time at the end, which also cancels a waiting
// check when a request forced this one early.
void Server::CheckAndPublish(Open& open) {
  MapDocument& document = open.document;
  // mapset.txt beside the map, else in a workspace folder.
  std::optional<TileTerrain> terrain;
  std::string not_checked;
  std::vector<std::string> folders;
  if (const std::optional<std::string> name = FileNameOfUri(document.uri())) {
    // One past the last separator, so the folder keeps it: "/maps/a.evk" gives 6 and "/maps/".
    // Without a separator it is 0 and the folder is empty, which makes mapset.txt a bare name.
    const std::size_t start = [&] {
      for (std::size_t i = name->size(); i > 0; --i) {
        if (evk::IsNameSeparator((*name)[i - 1])) return i;
      }
      return std::size_t{0};
    }();
    folders.push_back(name->substr(0, start));
  }
  folders.insert(folders.end(), workspace_folders_.begin(), workspace_folders_.end());
  // The first folder with a mapset.txt that can be read decides, so the order matters: the map's
  // own folder stands before those of the workspace.
  for (const std::string& folder : folders) {
    if (const std::unique_ptr<TileTerrain> read =
            ReadTileTerrain(folder + evk::kTerrainConfigName)) {
      terrain = *read;
      break;
    }
  }
  if (!terrain)
    not_checked = "terrain-tile: no mapset.txt beside the map or in the workspace folder";
  document.Check(terrain, not_checked);
  open.due.reset();
  // Sent even when nothing was found, since the list replaces the one the editor shows. The
  // version tells it which text the findings belong to.
  SendMessage({{"jsonrpc", "2.0"},
               {"method", "textDocument/publishDiagnostics"},
               {"params",
                {{"uri", document.uri()},
                 {"version", document.version()},
                 {"diagnostics", document.Diagnostics(encoding_)}}}});
  // Logged only when the reason changes, not at each check. A new document starts with an empty
  // reason, so the message that mapset.txt was used comes only after it had been missing.
  if (not_checked != open.not_checked) {
    open.not_checked = not_checked;
    LogMessage(kLogInfo, not_checked.empty()
                             ? document.uri() + ": terrain-tile checked with mapset.txt"
                             : document.uri() + ": not checked: " + not_checked);
  }
}

// Gives the open document with findings that fit its text. If they are out of date the check runs
// now, without waiting for the debounce, and its diagnostics go out before the answer. Null means
// the params have failed, and the caller need only return.
Server::Open* Server::Checked(Params& params) {
  const std::string& uri = params.Text(params.root(), "textDocument.uri");
  if (!params.ok()) return nullptr;
  const auto found = documents_.find(uri);
  if (found == documents_.end()) {
    params.Fail(uri + " is not open: textDocument/didOpen opens it");
    return nullptr;
  }
  if (!found->second.document.checked()) CheckAndPublish(found->second);
  return &found->second;
}

// Only stores the text and makes its check due at once; PublishDue does the work.
void Server::DidOpen(Params& params, std::int64_t now) {
  const std::string& uri = params.Text(params.root(), "textDocument.uri");
  const std::string& text = params.Text(params.root(), "textDocument.text");
  const Json* version = params.Member(params.root(), "textDocument.version", "", false);
  const std::int64_t number =
      version != nullptr ? params.Integer(*version, "textDocument.version") : 0;
  if (params.ok() && text.size() > kMaxDocumentBytes) {
    params.Fail(Formatted("the text of %s is longer than the %zu bytes a document may have",
                          uri.c_str(), kMaxDocumentBytes));
  }
  if (!params.ok()) return;
  // emplace would keep an entry that is already there, so a document opened twice is removed
  // first, with its old findings and due time. `uri` refers to the message and not to the map's
  // key, so it survives this.
  documents_.erase(uri);
  Open& open =
      documents_.emplace(uri, Open{MapDocument(uri, number, text), {}, 0, {}}).first->second;
  Due(open, now, true);
}

// Works in two passes: the first reads the changes and may fail, the second applies them and only
// notes what it had to adjust or drop.
void Server::DidChange(Params& params, std::int64_t now) {
  const std::string& uri = params.Text(params.root(), "textDocument.uri");
  const Json* version = params.Member(params.root(), "textDocument.version", "", false);
  const std::int64_t number =
      version != nullptr ? params.Integer(*version, "textDocument.version") : 0;
  const Json* changes = params.Member(params.root(), "contentChanges", "");
  if (changes != nullptr && !changes->is_array()) params.Fail("params.contentChanges is no array");
  if (!params.ok()) return;
  const auto found = documents_.find(uri);
  if (found == documents_.end()) {
    params.Fail(uri + " is not open: textDocument/didOpen opens it");
    return;
  }
  // Every change read before any is made: a change that cannot be read
  // drops the notification whole.
  struct Change {
    // Points into the message's JSON, which outlives the loops here, so long texts are not copied.
    const std::string* text;
    bool whole;
    Position start;
    Position end;
  };
  std::vector<Change> read;
  for (const Json& change : *changes) {
    const std::string shown = Formatted("contentChanges[%zu].", read.size());
    // Without a range the text replaces the whole document, so `whole` holds until a range is
    // found.
    Change taken{&params.Text(change, "text", shown), true, {}, {}};
    if (params.Member(change, "range", shown, false) != nullptr) {
      taken.whole = false;
      taken.start = params.PositionAt(change, "range.start", shown);
      taken.end = params.PositionAt(change, "range.end", shown);
    }
    if (!params.ok()) return;
    read.push_back(taken);
  }
  Open& open = found->second;
  std::vector<std::string> noted;
  // A range refers to the text as the changes before it left it, so offsets are worked out here,
  // one change at a time. If the first puts "X" before "ab", characters 1 to 2 of the second mean
  // "a" in "Xab".
  for (std::size_t i = 0; i < read.size(); ++i) {
    const Change& change = read[i];
    TextDocument& document = open.document.Edit();
    if (change.whole) {
      if (change.text->size() > kMaxDocumentBytes) {
        noted.push_back(
            Formatted("change %zu makes the text longer than the %zu bytes a "
                      "document may have: it and the changes after it are dropped",
                      i + 1, kMaxDocumentBytes));
        // Ends the loop and does not skip just this change: later ranges count on it having been
        // made. Changes applied before it stay.
        break;
      }
      document = TextDocument(*change.text);
      continue;
    }
    bool start_outside = false;
    bool end_outside = false;
    std::size_t from = document.OffsetOf(change.start, encoding_, &start_outside);
    std::size_t to = document.OffsetOf(change.end, encoding_, &end_outside);
    if (start_outside || end_outside) {
      noted.push_back(
          Formatted("change %zu's range lies outside the text: taken as its end", i + 1));
    }
    // Offsets 9 and 4 become 4 to 9. The subtraction below and Replace need them in this order.
    if (to < from) {
      std::swap(from, to);
      noted.push_back(
          Formatted("change %zu's range ends before it starts: taken the other way", i + 1));
    }
    // Tests the size before the change is made: 100 bytes with 10 to 30 replaced by 5 bytes would
    // be 100 - 20 + 5 = 85.
    if (document.text().size() - (to - from) + change.text->size() > kMaxDocumentBytes) {
      noted.push_back(
          Formatted("change %zu makes the text longer than the %zu bytes a "
                    "document may have: it and the changes after it are dropped",
                    i + 1, kMaxDocumentBytes));
      break;
    }
    document.Replace(from, to, *change.text);
  }
  // A notification without a version leaves the last known one in place.
  if (version != nullptr) open.document.set_version(number);
  for (const std::string& what : noted) {
    LogMessage(kLogWarning, "textDocument/didChange: " + uri + ": " + what);
  }
  Due(open, now, false);
}

// Has the document checked again at once, even if its text is the same, since mapset.txt is then
// read again too.
void Server::DidSave(Params& params, std::int64_t now) {
  const std::string& uri = params.Text(params.root(), "textDocument.uri");
  if (!params.ok()) return;
  const auto found = documents_.find(uri);
  if (found == documents_.end()) return;  // saved without being open here
  const Json* text = params.Member(params.root(), "text", "", false);
  // The capabilities ask for no text on saving, but a client may send it; it then replaces the
  // text held. One beyond the size limit is passed over and the check still runs.
  if (text != nullptr && text->is_string() &&
      text->get_ref<const std::string&>().size() <= kMaxDocumentBytes) {
    found->second.document.Edit() = TextDocument(text->get<std::string>());
  }
  found->second.document.Outdate();
  Due(found->second, now, true);
}

// The empty list clears the findings the editor still shows. A waiting check goes with the entry,
// and closing a document that is not open does nothing.
void Server::DidClose(Params& params) {
  const std::string& uri = params.Text(params.root(), "textDocument.uri");
  if (!params.ok() || documents_.erase(uri) == 0) return;
  SendMessage({{"jsonrpc", "2.0"},
               {"method", "textDocument/publishDiagnostics"},
               {"params", {{"uri", uri}, {"diagnostics", Json::array()}}}});
}

void Server::DidChangeWatchedFiles(Params& params, std::int64_t now) {
  const Json* changes = params.Member(params.root(), "changes", "");
  if (changes != nullptr && !changes->is_array()) params.Fail("params.changes is no array");
  if (!params.ok()) return;
  bool terrain = false;
  for (const Json& change : *changes) {
    // Text is called before `terrain` is looked at: the other way round, || would skip it once
    // mapset.txt was found and a later malformed entry would go unnoticed.
    terrain = NamesTerrainConfig(params.Text(change, "uri", "changes[].")) || terrain;
  }
  if (!params.ok() || !terrain) return;
  // Applies to all open documents, as a mapset.txt in a workspace folder may serve any of them.
  // The debounce gathers several file changes into one check.
  for (auto& [uri, open] : documents_) {
    open.document.Outdate();
    Due(open, now, false);
  }
}

void Server::DidChangeWorkspaceFolders(Params& params, std::int64_t now) {
  // A list that is absent or no array reads as empty, but an entry without a proper uri fails the
  // params.
  const auto names = [&](std::string_view path) {
    std::vector<std::string> found;
    const Json* folders = params.Member(params.root(), path, "", false);
    if (folders == nullptr || !folders->is_array()) return found;
    for (const Json& folder : *folders) {
      const std::string shown = std::string(path) + "[].";
      if (const std::optional<std::string> name =
              FileNameOfUri(params.Text(folder, "uri", shown))) {
        found.push_back(AsFolder(*name));
      }
    }
    return found;
  };
  const std::vector<std::string> removed = names("event.removed");
  std::vector<std::string> added = names("event.added");
  if (!params.ok()) return;
  // Folders are compared as text, which works because both lists pass through FileNameOfUri and
  // AsFolder, as in Initialize. Removing comes first, so a folder in both lists ends up at the
  // back instead of vanishing.
  for (const std::string& folder : removed) std::erase(workspace_folders_, folder);
  for (std::string& folder : added) workspace_folders_.push_back(std::move(folder));
  for (auto& [uri, open] : documents_) {
    open.document.Outdate();
    Due(open, now, false);
  }
}

// Reads all its parameters before it calls Checked, so a malformed request does not set off a
// check. An empty `only` asks for every kind.
Json Server::CodeAction(Params& params) {
  const Position start = params.PositionAt(params.root(), "range.start", "");
  const Position end = params.PositionAt(params.root(), "range.end", "");
  std::vector<std::string> only;
  if (const Json* kinds = params.Member(params.root(), "context.only", "", false)) {
    if (!kinds->is_array()) {
      params.Fail("params.context.only is no array");
    } else {
      for (const Json& kind : *kinds) {
        if (kind.is_string()) {
          only.push_back(kind.get<std::string>());
        } else {
          params.Fail("params.context.only holds a kind that is no string");
        }
      }
    }
  }
  if (!params.ok()) return nullptr;
  const Open* open = Checked(params);
  if (open == nullptr) return nullptr;
  // Taken after Checked, so the offsets and the findings they are compared with belong to the same
  // text.
  const TextDocument& text = open->document.document();
  std::size_t from = text.OffsetOf(start, encoding_);
  std::size_t to = text.OffsetOf(end, encoding_);
  // A selection may be given backwards; CodeActions wants the lower offset first.
  if (to < from) std::swap(from, to);
  return open->document.CodeActions(from, to, only, encoding_, versioned_edits_);
}

Json Server::Hover(Params& params) {
  const Position position = params.PositionAt(params.root(), "position", "");
  if (!params.ok()) return nullptr;
  const Open* open = Checked(params);
  if (open == nullptr) return nullptr;
  return open->document.Hover(open->document.document().OffsetOf(position, encoding_), encoding_);
}

Json Server::DocumentSymbol(Params& params) {
  const Open* open = Checked(params);
  // The null given without a document is never sent: Checked has failed the params, and Dispatch
  // then drops the result.
  return open == nullptr ? nullptr : open->document.Symbols(encoding_, hierarchical_symbols_);
}

// The request's options, such as the tab size, are not read, since the layout is evkin's own.
Json Server::Formatting(Params& params) {
  const Open* open = Checked(params);
  return open == nullptr ? nullptr : open->document.Formatting(encoding_);
}

}  // namespace evkmap::lsp
