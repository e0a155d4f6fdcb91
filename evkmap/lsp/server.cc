#include "evkmap/lsp/server.h"

#include <algorithm>
#include <cinttypes>
#include <limits>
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

// Why a message's params cannot be taken, as the answer says it.
struct ParamsError {
  std::string message;
};

// The member of `params` at `path` ("textDocument.uri"); with `needed`,
// one that is missing is a ParamsError, else it is nullptr. Null counts as
// missing.
const Json* Member(const Json& params, std::string_view path, bool needed = true) {
  const Json* at = &params;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = path.find('.', start);
    const std::string name(
        path.substr(start, dot == std::string_view::npos ? path.npos : dot - start));
    const auto found = at->is_object() ? at->find(name) : at->end();
    if (!at->is_object() || found == at->end() || found->is_null()) {
      if (!needed) return nullptr;
      throw ParamsError{"params." + std::string(path) + " is missing"};
    }
    at = &*found;
    if (dot == std::string_view::npos) return at;
    start = dot + 1;
  }
}

const std::string& TextAt(const Json& params, std::string_view path) {
  const Json& value = *Member(params, path);
  if (!value.is_string()) throw ParamsError{"params." + std::string(path) + " is no string"};
  return value.get_ref<const std::string&>();
}

std::int64_t IntegerOf(const Json& value, std::string_view path) {
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    return static_cast<std::int64_t>(
        std::min<std::uint64_t>(number, std::numeric_limits<std::int64_t>::max()));
  }
  if (!value.is_number_integer()) {
    throw ParamsError{"params." + std::string(path) + " is no whole number"};
  }
  return value.get<std::int64_t>();
}

std::int64_t IntegerAt(const Json& params, std::string_view path) {
  return IntegerOf(*Member(params, path), path);
}

Position PositionAt(const Json& params, const std::string& path) {
  return {IntegerAt(params, path + ".line"), IntegerAt(params, path + ".character")};
}

bool FlagAt(const Json& params, std::string_view path) {
  const Json* value = Member(params, path, false);
  return value != nullptr && value->is_boolean() && value->get<bool>();
}

// A folder's name as a prefix of the names in it.
std::string AsFolder(std::string name) {
  if (!name.empty() && !evk::IsNameSeparator(name.back())) name += '/';
  return name;
}

// Whether the last component of a URI names mapset.txt, in any letter case.
bool NamesTerrainConfig(std::string_view uri) {
  const std::size_t slash = uri.find_last_of('/');
  const std::string_view last = slash == std::string_view::npos ? uri : uri.substr(slash + 1);
  return evk::EqualIgnoringAsciiCase(last, evk::kTerrainConfigName);
}

}  // namespace

std::optional<std::string> FileNameOfUri(std::string_view uri) {
  constexpr std::string_view kScheme = "file://";
  if (uri.size() < kScheme.size() ||
      !evk::EqualIgnoringAsciiCase(uri.substr(0, kScheme.size()), kScheme)) {
    return std::nullopt;
  }
  uri.remove_prefix(kScheme.size());
  // The authority: none, or localhost; another host's files are a share.
  const std::size_t slash = uri.find('/');
  const std::string_view host = uri.substr(0, slash);
  std::string path = host.empty() || evk::EqualIgnoringAsciiCase(host, "localhost")
                         ? std::string()
                         : "//" + std::string(host);
  const std::string_view rest = slash == std::string_view::npos ? "" : uri.substr(slash);
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    const char lower = evk::AsciiLower(c);
    if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '%' && i + 2 < rest.size() && digit(rest[i + 1]) >= 0 &&
        digit(rest[i + 2]) >= 0) {
      path += static_cast<char>(digit(rest[i + 1]) * 16 + digit(rest[i + 2]));
      i += 2;
    } else {
      path += rest[i];
    }
  }
  if (path.find('\0') != std::string::npos) return std::nullopt;
  return evk::NameOfUriPath(path);
}

Server::Server(Send send) : send_(std::move(send)) {}

void Server::SendMessage(const Json& message) {
  if (send_failed_) return;
  // Bytes of a quoted value that are no UTF-8 go out as U+FFFD.
  if (!send_(message.dump(-1, ' ', false, Json::error_handler_t::replace))) send_failed_ = true;
}

void Server::Respond(const Json& id, Json result) {
  SendMessage({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
}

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

void Server::Receive(std::string_view body, std::int64_t now) {
  Json message;
  try {
    message = Json::parse(body);
  } catch (const Json::exception& error) {
    RespondError(nullptr, ErrorCode::kParseError,
                 std::string("evkmap lsp: the message is no JSON: ") + error.what());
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
  if (has_id && !id_member->is_string() && !id_member->is_number_integer()) {
    RespondError(nullptr, ErrorCode::kInvalidRequest,
                 "evkmap lsp: the message's id is neither a string nor a whole number");
    return;
  }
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
  static const Json kNoParams = Json::object();
  if (params != message.end() && !params->is_object() && !params->is_null()) {
    if (has_id) {
      RespondError(id, ErrorCode::kInvalidParams, name + ": params must be an object");
    } else {
      LogMessage(kLogError, name + ": params must be an object: the notification is dropped");
    }
    return;
  }
  const Json& taken = params == message.end() || params->is_null() ? kNoParams : *params;
  try {
    Dispatch(name, taken, has_id ? &id : nullptr, now);
  } catch (const ParamsError& error) {
    if (has_id) {
      RespondError(id, ErrorCode::kInvalidParams, name + ": " + error.message);
    } else {
      LogMessage(kLogError, name + ": " + error.message + ": the notification is dropped");
    }
  } catch (const std::exception& error) {
    if (has_id) {
      RespondError(id, ErrorCode::kInternalError, name + ": " + error.what());
    } else {
      LogMessage(kLogError, name + ": " + error.what());
    }
  }
}

void Server::Dispatch(const std::string& method, const Json& params, const Json* id,
                      std::int64_t now) {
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
  using Notification = void (Server::*)(const Json&, std::int64_t);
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
  using Request = Json (Server::*)(const Json&);
  static const std::map<std::string, Request, std::less<>> kRequests = {
      {"initialize", &Server::Initialize},
      {"textDocument/codeAction", &Server::CodeAction},
      {"textDocument/hover", &Server::Hover},
      {"textDocument/documentSymbol", &Server::DocumentSymbol},
      {"textDocument/formatting", &Server::Formatting},
  };
  const auto found = kRequests.find(method);
  if (found == kRequests.end() && method != "shutdown") {
    if (id != nullptr) {
      RespondError(*id, ErrorCode::kMethodNotFound, "unknown method " + method);
    }
    return;  // a notification the server has no use for
  }
  if (id == nullptr) {
    LogMessage(kLogWarning, method + " is a request and came without an id: not answered");
    return;
  }
  if (method == "shutdown") {
    shut_down_ = true;
    for (auto& [uri, open] : documents_) open.due.reset();
    Respond(*id, nullptr);
    return;
  }
  if (method == "initialize" && initialized_) {
    RespondError(*id, ErrorCode::kInvalidRequest, "initialize: the server is initialized already");
    return;
  }
  Json result = (this->*(found->second))(params);
  Respond(*id, std::move(result));
}

Json Server::Initialize(const Json& params) {
  const Json* encodings = Member(params, "capabilities.general.positionEncodings", false);
  encoding_ = PositionEncoding::kUtf16;
  if (encodings != nullptr && encodings->is_array() &&
      std::find(encodings->begin(), encodings->end(), "utf-8") != encodings->end()) {
    encoding_ = PositionEncoding::kUtf8;
  }
  hierarchical_symbols_ =
      FlagAt(params, "capabilities.textDocument.documentSymbol.hierarchicalDocumentSymbolSupport");
  versioned_edits_ = FlagAt(params, "capabilities.workspace.workspaceEdit.documentChanges");
  watch_registration_ =
      FlagAt(params, "capabilities.workspace.didChangeWatchedFiles.dynamicRegistration");
  if (const Json* debounce = Member(params, "initializationOptions.debounceMilliseconds", false)) {
    const std::int64_t asked = IntegerOf(*debounce, "initializationOptions.debounceMilliseconds");
    if (asked < 0 || asked > kLongestDebounce) {
      throw ParamsError{Formatted("params.initializationOptions.debounceMilliseconds is %" PRId64
                                  ", outside 0 to %" PRId64,
                                  asked, kLongestDebounce)};
    }
    debounce_ = asked;
  }
  workspace_folders_.clear();
  const Json* folders = Member(params, "workspaceFolders", false);
  if (folders != nullptr && folders->is_array()) {
    for (const Json& folder : *folders) {
      if (const std::optional<std::string> name = FileNameOfUri(TextAt(folder, "uri"))) {
        workspace_folders_.push_back(AsFolder(*name));
      }
    }
  } else if (const Json* root = Member(params, "rootUri", false)) {
    if (root->is_string()) {
      if (const std::optional<std::string> name = FileNameOfUri(root->get<std::string>())) {
        workspace_folders_.push_back(AsFolder(*name));
      }
    }
  } else if (const Json* path = Member(params, "rootPath", false); path && path->is_string()) {
    workspace_folders_.push_back(AsFolder(path->get<std::string>()));
  }
  initialized_ = true;
  Json capabilities = Json::object();
  if (encodings != nullptr) {
    capabilities["positionEncoding"] = encoding_ == PositionEncoding::kUtf8 ? "utf-8" : "utf-16";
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

void Server::Due(Open& open, std::int64_t now, bool at_once) {
  if (!open.due) open.first_change = now;
  open.due = at_once ? now : std::min(now + debounce_, open.first_change + kLongestWait);
}

std::optional<std::int64_t> Server::DueIn(std::int64_t now) const {
  std::optional<std::int64_t> soonest;
  for (const auto& [uri, open] : documents_) {
    if (!open.due) continue;
    const std::int64_t in = std::max<std::int64_t>(*open.due - now, 0);
    if (!soonest || in < *soonest) soonest = in;
  }
  return soonest;
}

void Server::PublishDue(std::int64_t now) {
  for (auto& [uri, open] : documents_) {
    if (open.due && *open.due <= now) CheckAndPublish(open);
  }
}

void Server::CheckAndPublish(Open& open) {
  MapDocument& document = open.document;
  // mapset.txt beside the map, else in a workspace folder.
  std::optional<TileTerrain> terrain;
  std::string not_checked;
  std::vector<std::string> folders;
  if (const std::optional<std::string> name = FileNameOfUri(document.uri())) {
    const std::size_t start = [&] {
      for (std::size_t i = name->size(); i > 0; --i) {
        if (evk::IsNameSeparator((*name)[i - 1])) return i;
      }
      return std::size_t{0};
    }();
    folders.push_back(name->substr(0, start));
  }
  folders.insert(folders.end(), workspace_folders_.begin(), workspace_folders_.end());
  for (const std::string& folder : folders) {
    TileTerrain read;
    if (ReadTileTerrain(folder + evk::kTerrainConfigName, read)) {
      terrain = read;
      break;
    }
  }
  if (!terrain)
    not_checked = "terrain-tile: no mapset.txt beside the map or in the workspace folder";
  document.Check(terrain, not_checked);
  open.due.reset();
  SendMessage({{"jsonrpc", "2.0"},
               {"method", "textDocument/publishDiagnostics"},
               {"params",
                {{"uri", document.uri()},
                 {"version", document.version()},
                 {"diagnostics", document.Diagnostics(encoding_)}}}});
  if (not_checked != open.not_checked) {
    open.not_checked = not_checked;
    LogMessage(kLogInfo, not_checked.empty()
                             ? document.uri() + ": terrain-tile checked with mapset.txt"
                             : document.uri() + ": not checked: " + not_checked);
  }
}

Server::Open& Server::Checked(const Json& params) {
  const std::string& uri = TextAt(params, "textDocument.uri");
  const auto found = documents_.find(uri);
  if (found == documents_.end()) {
    throw ParamsError{uri + " is not open: textDocument/didOpen opens it"};
  }
  if (!found->second.document.checked()) CheckAndPublish(found->second);
  return found->second;
}

void Server::DidOpen(const Json& params, std::int64_t now) {
  const std::string& uri = TextAt(params, "textDocument.uri");
  const std::string& text = TextAt(params, "textDocument.text");
  const Json* version = Member(params, "textDocument.version", false);
  if (text.size() > kMaxDocumentBytes) {
    throw ParamsError{Formatted("the text of %s is longer than the %zu bytes a document may have",
                                uri.c_str(), kMaxDocumentBytes)};
  }
  const std::int64_t number = version != nullptr ? IntegerOf(*version, "textDocument.version") : 0;
  documents_.erase(uri);
  Open& open =
      documents_.emplace(uri, Open{MapDocument(uri, number, text), {}, 0, {}}).first->second;
  Due(open, now, true);
}

void Server::DidChange(const Json& params, std::int64_t now) {
  const std::string& uri = TextAt(params, "textDocument.uri");
  const auto found = documents_.find(uri);
  if (found == documents_.end()) {
    throw ParamsError{uri + " is not open: textDocument/didOpen opens it"};
  }
  const Json& changes = *Member(params, "contentChanges");
  if (!changes.is_array()) throw ParamsError{"params.contentChanges is no array"};
  Open& open = found->second;
  std::vector<std::string> outside;
  std::size_t number = 0;
  for (const Json& change : changes) {
    ++number;
    const std::string& text = TextAt(change, "text");
    TextDocument& document = open.document.Edit();
    if (Member(change, "range", false) == nullptr) {
      if (text.size() > kMaxDocumentBytes) {
        throw ParamsError{Formatted("the text is longer than the %zu bytes a document may have",
                                    kMaxDocumentBytes)};
      }
      document = TextDocument(text);
      continue;
    }
    bool start_outside = false;
    bool end_outside = false;
    std::size_t from =
        document.OffsetOf(PositionAt(change, "range.start"), encoding_, &start_outside);
    std::size_t to = document.OffsetOf(PositionAt(change, "range.end"), encoding_, &end_outside);
    if (start_outside || end_outside) {
      outside.push_back(
          Formatted("change %zu's range lies outside the text: taken as its end", number));
    }
    if (to < from) {
      std::swap(from, to);
      outside.push_back(
          Formatted("change %zu's range ends before it starts: taken the other way", number));
    }
    if (document.text().size() - (to - from) + text.size() > kMaxDocumentBytes) {
      throw ParamsError{
          Formatted("change %zu makes the text longer than the %zu bytes a document "
                    "may have",
                    number, kMaxDocumentBytes)};
    }
    document.Replace(from, to, text);
  }
  if (const Json* version = Member(params, "textDocument.version", false)) {
    open.document.set_version(IntegerOf(*version, "textDocument.version"));
  }
  for (const std::string& what : outside) {
    LogMessage(kLogWarning, "textDocument/didChange: " + uri + ": " + what);
  }
  Due(open, now, false);
}

void Server::DidSave(const Json& params, std::int64_t now) {
  const std::string& uri = TextAt(params, "textDocument.uri");
  const auto found = documents_.find(uri);
  if (found == documents_.end()) return;  // saved without being open here
  if (const Json* text = Member(params, "text", false); text != nullptr && text->is_string()) {
    found->second.document.Edit() = TextDocument(text->get<std::string>());
  }
  found->second.document.Outdate();
  Due(found->second, now, true);
}

void Server::DidClose(const Json& params) {
  const std::string& uri = TextAt(params, "textDocument.uri");
  if (documents_.erase(uri) == 0) return;
  SendMessage({{"jsonrpc", "2.0"},
               {"method", "textDocument/publishDiagnostics"},
               {"params", {{"uri", uri}, {"diagnostics", Json::array()}}}});
}

void Server::DidChangeWatchedFiles(const Json& params, std::int64_t now) {
  const Json& changes = *Member(params, "changes");
  if (!changes.is_array()) throw ParamsError{"params.changes is no array"};
  const bool terrain = std::any_of(changes.begin(), changes.end(), [](const Json& change) {
    return NamesTerrainConfig(TextAt(change, "uri"));
  });
  if (!terrain) return;
  for (auto& [uri, open] : documents_) {
    open.document.Outdate();
    Due(open, now, false);
  }
}

void Server::DidChangeWorkspaceFolders(const Json& params, std::int64_t now) {
  const auto names = [&](std::string_view path) {
    std::vector<std::string> found;
    const Json* folders = Member(params, path, false);
    if (folders == nullptr || !folders->is_array()) return found;
    for (const Json& folder : *folders) {
      if (const std::optional<std::string> name = FileNameOfUri(TextAt(folder, "uri"))) {
        found.push_back(AsFolder(*name));
      }
    }
    return found;
  };
  for (const std::string& removed : names("event.removed")) {
    std::erase(workspace_folders_, removed);
  }
  for (std::string& added : names("event.added")) workspace_folders_.push_back(std::move(added));
  for (auto& [uri, open] : documents_) {
    open.document.Outdate();
    Due(open, now, false);
  }
}

Json Server::CodeAction(const Json& params) {
  const Position start = PositionAt(params, "range.start");
  const Position end = PositionAt(params, "range.end");
  std::vector<std::string> only;
  if (const Json* kinds = Member(params, "context.only", false)) {
    if (!kinds->is_array()) throw ParamsError{"params.context.only is no array"};
    for (const Json& kind : *kinds) {
      if (!kind.is_string())
        throw ParamsError{"params.context.only holds a kind that is no string"};
      only.push_back(kind.get<std::string>());
    }
  }
  const Open& open = Checked(params);
  const TextDocument& text = open.document.document();
  std::size_t from = text.OffsetOf(start, encoding_);
  std::size_t to = text.OffsetOf(end, encoding_);
  if (to < from) std::swap(from, to);
  return open.document.CodeActions(from, to, only, encoding_, versioned_edits_);
}

Json Server::Hover(const Json& params) {
  const Position position = PositionAt(params, "position");
  const Open& open = Checked(params);
  return open.document.Hover(open.document.document().OffsetOf(position, encoding_), encoding_);
}

Json Server::DocumentSymbol(const Json& params) {
  return Checked(params).document.Symbols(encoding_, hierarchical_symbols_);
}

Json Server::Formatting(const Json& params) {
  return Checked(params).document.Formatting(encoding_);
}

}  // namespace evkmap::lsp
