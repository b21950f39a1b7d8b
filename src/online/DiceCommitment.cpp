// The dice check: the revealed seed against its committed hash, then every value seen against
// the values the seed gives, all with libcrypto.
#include "online/DiceCommitment.h"

#include <algorithm>
#include <array>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>
#include <optional>
#include <string>
#include <vector>

namespace vexo::online {

namespace {

// A seed longer than this is not one the server makes (it uses 32 bytes).
constexpr std::size_t kMaxSeedBytes = 1024;
// Bytes at or above this are skipped so that every face is equally likely (252 = 42 * 6).
constexpr unsigned kFairByteLimit = 252;
// Each round has a 1 - (4/256)^32 chance to give a byte; this many never all fail.
constexpr int kMaxRounds = 64;
// Values rolled just before a rejoin answer may reach the client after it: at most the values
// of one turn (three).
constexpr std::size_t kToldStartSlack = 3;
// No game rolls this often; a start told beyond it is not believed.
constexpr std::size_t kMaxGameRolls = 100000;

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::optional<std::vector<unsigned char>> FromHex(std::string_view hex) {
    if (hex.empty() || hex.size() % 2 != 0 || hex.size() / 2 > kMaxSeedBytes) {
        return std::nullopt;
    }
    std::vector<unsigned char> bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = HexDigit(hex[i]);
        const int low = HexDigit(hex[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<unsigned char>(high * 16 + low));
    }
    return bytes;
}

// Value `n` of the game (1..6), or nothing when libcrypto fails.
std::optional<int> DiceValue(const std::vector<unsigned char>& seed, std::size_t n) {
    for (int round = 0; round < kMaxRounds; ++round) {
        const std::string message = std::to_string(n) + ":" + std::to_string(round);
        std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
        unsigned int length = 0;
        if (HMAC(EVP_sha256(), seed.data(), static_cast<int>(seed.size()),
                 reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest.data(),
                 &length) == nullptr) {
            return std::nullopt;
        }
        for (unsigned int k = 0; k < length; ++k) {
            if (digest[k] < kFairByteLimit) {
                return digest[k] % 6 + 1;
            }
        }
    }
    return std::nullopt;
}

} // namespace

DiceCheck VerifyDice(std::string_view hash_hex, std::string_view seed_hex, std::span<const int> rolls) {
    const DiceRun run{0, std::vector<int>(rolls.begin(), rolls.end())};
    return VerifyDice(hash_hex, seed_hex, std::span<const DiceRun>(&run, 1));
}

DiceCheck VerifyDice(std::string_view hash_hex, std::string_view seed_hex, std::span<const DiceRun> runs) {
    if (hash_hex.empty()) {
        return DiceCheck::Unchecked;
    }
    // A server that committed and then keeps its seed has dodged the check.
    if (seed_hex.empty()) {
        return DiceCheck::Mismatch;
    }
    const std::optional<std::vector<unsigned char>> hash = FromHex(hash_hex);
    const std::optional<std::vector<unsigned char>> seed = FromHex(seed_hex);
    if (!hash || !seed || hash->size() != SHA256_DIGEST_LENGTH) {
        return DiceCheck::Mismatch;
    }
    std::array<unsigned char, SHA256_DIGEST_LENGTH> seed_hash{};
    if (SHA256(seed->data(), seed->size(), seed_hash.data()) == nullptr) {
        return DiceCheck::Mismatch;
    }
    if (!std::equal(seed_hash.begin(), seed_hash.end(), hash->begin())) {
        return DiceCheck::Mismatch;
    }
    // The seed's values, worked out as far as the runs need them.
    std::vector<int> values;
    const auto value_at = [&](std::size_t n) -> std::optional<int> {
        while (values.size() <= n) {
            const std::optional<int> value = DiceValue(*seed, values.size());
            if (!value) {
                return std::nullopt;
            }
            values.push_back(*value);
        }
        return values[n];
    };
    const auto fits_at = [&](const std::vector<int>& run, std::size_t start) -> std::optional<bool> {
        for (std::size_t k = 0; k < run.size(); ++k) {
            const std::optional<int> value = value_at(start + k);
            if (!value) {
                return std::nullopt;
            }
            if (*value != run[k]) {
                return false;
            }
        }
        return true;
    };
    // `next` is the first roll a stretch may begin at: the one after the stretch before it.
    std::size_t next = 0;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const DiceRun& run = runs[r];
        std::size_t first = next;
        std::size_t last = 0;
        if (run.start) {
            // The server never counts fewer rolls than this client has seen.
            if (*run.start < next || *run.start > kMaxGameRolls) {
                return DiceCheck::Mismatch;
            }
            if (run.values.empty()) {
                next = *run.start;
                continue;
            }
            first = std::max(next, *run.start - std::min(*run.start, kToldStartSlack));
            last = *run.start;
        } else {
            if (run.values.empty()) {
                continue;
            }
            const auto told = std::find_if(runs.begin() + static_cast<std::ptrdiff_t>(r) + 1, runs.end(),
                                           [](const DiceRun& later) { return later.start.has_value(); });
            if (told == runs.end()) {
                // Nothing tells where it stands: it must follow on, nothing missed.
                last = next;
            } else if (*told->start < next + run.values.size() || *told->start > kMaxGameRolls) {
                return DiceCheck::Mismatch;
            } else {
                last = *told->start - run.values.size();
            }
        }
        bool found = false;
        for (std::size_t start = first; start <= last; ++start) {
            const std::optional<bool> fits = fits_at(run.values, start);
            if (!fits) {
                return DiceCheck::Mismatch;
            }
            if (*fits) {
                next = start + run.values.size();
                found = true;
                break;
            }
        }
        if (!found) {
            return DiceCheck::Mismatch;
        }
    }
    return DiceCheck::Verified;
}

} // namespace vexo::online
