// Fuzzes the reading of the table and result records on arbitrary JSON from the server: every
// reading yields a record or says why, and a record read whole agrees with its parts read alone.
#include "net/SocketIoPacket.h"
#include "online/OnlinePlayClasses.h"

#include <cstdint>
#include <cstdlib>

using namespace vexo::online::OnlinePlayClasses;

namespace {

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

template <class T> vexo::net::Read<T> Checked(const Json& node) {
    auto read = ReadRecord<T>(node);
    if (!read) {
        Require(!read.Message().empty());
        Require(read.Error() != vexo::net::ReadError::Missing);
    }
    Require(ReadRecord<T>(node).Ok() == read.Ok());
    return read;
}

// A list member read whole must read entry by entry into the same records.
template <class T, class List> void EntriesAgree(const Json& node, const char* key, const List& list) {
    const Json* member = vexo::net::FindMember(node, key);
    if (member == nullptr) {
        return;
    }
    Require(member->is_array());
    for (std::size_t i = 0; i < member->size(); ++i) {
        const auto entry = Checked<T>((*member)[i]);
        Require(entry && *entry == list[i]);
    }
}

void ReadAll(const Json& node) {
    if (const auto root = Checked<RootObject>(node)) {
        if (const Json* table = vexo::net::FindMember(node, "table")) {
            const auto alone = Checked<Table>(*table);
            Require(alone && *alone == root->table);
        }
    }
    if (const auto table = Checked<Table>(node)) {
        EntriesAgree<User>(node, "users", table->users);
    }
    (void)Checked<User>(node);
    (void)Checked<GameData>(node);
    (void)Checked<DeadToken>(node);
    if (const auto ranks = Checked<GameRanks>(node)) {
        EntriesAgree<GameData>(node, "game_data", ranks->game_data);
    }
    if (const auto kills = Checked<KillElements>(node)) {
        EntriesAgree<DeadToken>(node, "dead_tokens", kills->dead_tokens);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto json = vexo::net::ParseJsonText(text)) {
        ReadAll(*json);
        // The same objects one level down, as event payloads nest them.
        if (json->is_object()) {
            for (const auto& [key, value] : json->items()) {
                ReadAll(value);
            }
        }
    }
    return 0;
}
