/*
 * Reads JSON objects into the plain records of an online table. `ReadRecord` starts at the top
 * object, `ReadAt` checks that a node is an object and hands it to the `Fill` overload for its
 * type, and `Fill` names the members to a `MemberReader`, which calls `ReadAt` again for nested
 * records. Absent members keep the record's defaults, while a present member of the wrong kind is
 * a failure. The first failure stops the reading and travels up with the full path of the member
 * in its message.
 */
#include "online/OnlinePlayClasses.h"

#include <limits>
#include <string_view>
#include <utility>

namespace vexo::online::OnlinePlayClasses {
namespace {

// Passed up through the nested readings as an optional, where empty means success. The message
// already carries the path, so outer levels hand it on unchanged.
struct RecordFailure {
    net::ReadError error;
    std::string message;
};

// The top record has an empty path, so its members get no leading dot: "table", then
// "table.users".
std::string MemberPath(const std::string& path, std::string_view key) {
    return path.empty() ? std::string(key) : path + "." + std::string(key);
}

// Indexes count from zero, so the third user is "table.users[2]".
std::string ElementPath(const std::string& path, std::size_t index) {
    return path + "[" + std::to_string(index) + "]";
}

// A list element read as a number field: a JSON integer within 32 bits.
std::optional<int> IntElement(const Json& element) {
    // Decided by the stored JSON type and not by the value: 3.0 is a floating-point number and is
    // refused, although it is whole.
    if (!element.is_number_integer()) {
        return std::nullopt;
    }
    // Unsigned values need their own branch. Read as a signed 64-bit number, 18446744073709551615
    // would turn into -1 and pass the range check below.
    if (element.is_number_unsigned()) {
        const auto value = element.get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
            return std::nullopt;
        }
        return static_cast<int>(value);
    }
    const auto value = element.get<std::int64_t>();
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

// Declared ahead because the two call each other: `MemberReader` reads nested records through
// `ReadAt`, and `ReadAt` creates a `MemberReader`.
template <class T> std::optional<RecordFailure> ReadAt(const Json& node, const std::string& path, T& out);

// Reads the members of one JSON object into fields; after the first failure it reads nothing more.
class MemberReader {
public:
    // Keeps references to both arguments, so the node and the path must outlive the reader.
    MemberReader(const Json& node, const std::string& path)
        : m_node(node)
        , m_path(path) {}

    // Moves the failure out, so it is to be called once, after the last member has been read.
    std::optional<RecordFailure> TakeFailure() { return std::move(m_failure); }

    // The value is read before `Take` looks for an earlier failure; after one, the result is
    // simply dropped.
    void Field(std::string_view key, int& out) { Take(key, net::ReadIntField(m_node, key), out); }
    void Field(std::string_view key, std::int64_t& out) { Take(key, net::ReadNumberField(m_node, key), out); }
    void Field(std::string_view key, bool& out) { Take(key, net::ReadBoolField(m_node, key), out); }
    void Field(std::string_view key, std::string& out) { Take(key, net::ReadStringField(m_node, key), out); }

    // Reads in place: if a member of the nested record fails, `out` may already hold the members
    // before it.
    template <class R> void Record(std::string_view key, R& out) {
        const Json* member = Member(key);
        if (member == nullptr) {
            return;
        }
        m_failure = ReadAt(*member, MemberPath(m_path, key), out);
    }

    template <class R> void List(std::string_view key, std::vector<R>& out) {
        const Json* member = Array(key);
        if (member == nullptr) {
            return;
        }
        // Filled aside and moved over only when each element was read, so a failure leaves `out`
        // as it was. A present but empty array does replace it with an empty list.
        std::vector<R> items(member->size());
        for (std::size_t i = 0; i < items.size() && !m_failure; ++i) {
            m_failure = ReadAt((*member)[i], ElementPath(MemberPath(m_path, key), i), items[i]);
        }
        if (!m_failure) {
            out = std::move(items);
        }
    }

    // Up to N records, index = position; the rest keep their defaults.
    template <class R, std::size_t N> void Seats(std::string_view key, std::array<R, N>& out) {
        const Json* member = Array(key);
        if (member == nullptr) {
            return;
        }
        // Too many entries are refused before any is read. With N = 4, an array of two fills
        // `out[0]` and `out[1]`, and an array of five fails.
        if (member->size() > N) {
            Fail(net::ReadError::OutOfRange, MemberPath(m_path, key) + ": " + std::to_string(member->size()) +
                                                 " entries, at most " + std::to_string(N));
            return;
        }
        for (std::size_t i = 0; i < member->size() && !m_failure; ++i) {
            m_failure = ReadAt((*member)[i], ElementPath(MemberPath(m_path, key), i), out[i]);
        }
    }

    // Exactly N numbers.
    template <std::size_t N> void Numbers(std::string_view key, std::optional<std::array<int, N>>& out) {
        const Json* member = Array(key);
        if (member == nullptr) {
            return;
        }
        const std::string path = MemberPath(m_path, key);
        // A shorter array is refused too, unlike in `Seats`, so a set value has all N numbers from
        // the message.
        if (member->size() != N) {
            Fail(net::ReadError::OutOfRange,
                 path + ": " + std::to_string(member->size()) + " entries, expected " + std::to_string(N));
            return;
        }
        // Collected aside, so one bad element leaves `out` unchanged.
        std::array<int, N> values{};
        for (std::size_t i = 0; i < N; ++i) {
            const auto value = IntElement((*member)[i]);
            if (!value) {
                Fail(net::ReadError::WrongType, ElementPath(path, i) +
                                                    ": expected a JSON integer within 32 bits, got " +
                                                    net::JsonText((*member)[i]));
                return;
            }
            values[i] = *value;
        }
        out = values;
    }

private:
    // Common end of the single-value fields: stores the value, ignores an absence, or records the
    // failure.
    template <class V, class F> void Take(std::string_view key, const net::Read<V>& read, F& out) {
        if (m_failure) {
            return;
        }
        if (read) {
            out = *read;
            return;
        }
        if (read.Error() == net::ReadError::Missing) {
            return; // the field keeps its default
        }
        // The field reading names the key alone; the record names the whole path.
        std::string_view what = read.Message();
        // For "rank" in "table.users[1]", a message that starts with `field "rank": ` loses that
        // prefix and gets "table.users[1].rank: " instead. A message that starts otherwise is kept
        // whole behind the path.
        const std::string named = "field \"" + std::string(key) + "\": ";
        if (what.substr(0, named.size()) == named) {
            what.remove_prefix(named.size());
        }
        Fail(read.Error(), MemberPath(m_path, key) + ": " + std::string(what));
    }

    // Answering nullptr after a failure turns the later `Record`, `List`, `Seats` and `Numbers`
    // calls into no-ops, which keeps the first failure from being overwritten.
    const Json* Member(std::string_view key) const {
        return m_failure ? nullptr : net::FindMember(m_node, key);
    }

    // A nullptr means an absent member, an earlier failure or a wrong type. Callers just return in
    // each case, as `m_failure` tells them apart.
    const Json* Array(std::string_view key) {
        const Json* member = Member(key);
        if (member == nullptr || member->is_array()) {
            return member;
        }
        Fail(net::ReadError::WrongType,
             MemberPath(m_path, key) + ": expected a JSON array, got " + net::JsonText(*member));
        return nullptr;
    }

    void Fail(net::ReadError error, std::string message) {
        m_failure = RecordFailure{error, std::move(message)};
    }

    const Json& m_node;
    const std::string& m_path;
    std::optional<RecordFailure> m_failure;
};

// The `Fill` overloads are the tables of JSON keys, picked by record type. Their order decides
// which failure is reported when several members are bad.
void Fill(MemberReader& r, User& u) {
    r.Field("name", u.name);
    r.Field("id", u.id);
    r.Field("numeric_id", u.numeric_id);
    r.Field("profile_pic", u.profile_pic);
    r.Field("position", u.position);
    r.Field("is_active", u.is_active);
    r.Field("is_done", u.is_done);
    r.Field("is_left", u.is_left);
    r.Field("six_rolled", u.six_rolled);
    r.Field("rank", u.rank);
    r.Numbers("tokens", u.tokens);
    r.Field("life", u.life);
}

// Each entry of "users" goes back through `ReadAt` to the `User` overload, its array index being
// its place in `users`.
void Fill(MemberReader& r, Table& t) {
    r.Field("room", t.room);
    r.Field("created_by", t.created_by);
    r.Field("room_fee", t.room_fee);
    r.Field("no_of_players", t.no_of_players);
    r.Field("no_of_Winners", t.no_of_Winners);
    r.Seats("users", t.users);
    r.Field("current_turn", t.current_turn);
    r.Field("players_done", t.players_done);
    r.Field("players_won", t.players_won);
    r.Field("room_type", t.room_type);
    r.Field("turn_start_at", t.turn_start_at);
}

// "turn_start_at" occurs here and inside "table"; the two are read into separate fields, and a
// failure tells them apart as "turn_start_at" and "table.turn_start_at".
void Fill(MemberReader& r, RootObject& o) {
    r.Field("status", o.status);
    r.Field("message", o.message);
    r.Record("table", o.table);
    r.Field("position", o.position);
    r.Field("turn_start_at", o.turn_start_at);
    r.Field("dice", o.dice);
    r.Field("game_started", o.game_started);
    r.Field("current_turn_type", o.current_turn_type);
    r.Field("timerStart", o.timerStart);
    r.Field("game_started_at", o.game_started_at);
}

void Fill(MemberReader& r, GameData& d) {
    r.Field("player_index", d.player_index);
    r.Field("rank", d.rank);
    r.Field("amount", d.amount);
    r.Field("name", d.name);
    r.Field("numeric_id", d.numeric_id);
}

void Fill(MemberReader& r, GameRanks& g) {
    r.Field("room", g.room);
    r.List("game_data", g.game_data);
}

void Fill(MemberReader& r, DeadToken& d) {
    r.Field("user", d.user);
    r.Field("token", d.token);
}

// A bad number in the first entry is reported under "dead_tokens[0].token", for example.
void Fill(MemberReader& r, KillElements& k) {
    r.Field("room", k.room);
    r.List("dead_tokens", k.dead_tokens);
}

// The one place where a node's kind is checked before its members are read, for the top record and
// nested ones alike. An empty path would leave the message without a subject, hence "the record".
template <class T> std::optional<RecordFailure> ReadAt(const Json& node, const std::string& path, T& out) {
    if (!node.is_object()) {
        return RecordFailure{net::ReadError::NotAnObject, (path.empty() ? std::string("the record") : path) +
                                                              ": expected a JSON object, got " +
                                                              net::JsonText(node)};
    }
    MemberReader reader(node, path);
    Fill(reader, out);
    return reader.TakeFailure();
}

} // namespace

template <class T> net::Read<T> ReadRecord(const Json& node) {
    // Value-initialised, so absent members show their defaults. On failure this half-filled record
    // is dropped and the caller gets only the error.
    T record{};
    if (auto failure = ReadAt(node, std::string(), record)) {
        return net::Read<T>(failure->error, std::move(failure->message));
    }
    return record;
}

// The template's body is visible in this file alone, so other files can link only against the
// types listed here. A new record type needs a `Fill` overload and, if read on its own, a line
// here.
template net::Read<RootObject> ReadRecord<RootObject>(const Json&);
template net::Read<Table> ReadRecord<Table>(const Json&);
template net::Read<User> ReadRecord<User>(const Json&);
template net::Read<GameRanks> ReadRecord<GameRanks>(const Json&);
template net::Read<GameData> ReadRecord<GameData>(const Json&);
template net::Read<KillElements> ReadRecord<KillElements>(const Json&);
template net::Read<DeadToken> ReadRecord<DeadToken>(const Json&);

} // namespace vexo::online::OnlinePlayClasses
