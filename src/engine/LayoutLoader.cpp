// The JSON layout reader.
#include "engine/LayoutLoader.h"

#include "engine/Button.h"
#include "engine/Dropdown.h"
#include "engine/Image.h"
#include "engine/InputField.h"
#include "engine/Line.h"
#include "engine/ParticleEffect.h"
#include "engine/ScrollList.h"
#include "engine/Text.h"
#include "engine/Toggle.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <fstream>
#include <set>

namespace vexo::engine {

namespace {

using Json = nlohmann::json;

// Turns parsed JSON into node trees that are not yet attached to anything. Read checks the limits,
// makes a node from its type, passes the remaining keys to Apply and then recurses into the
// children. A fault travels up as false or null while its text stays in error. One Reader serves
// one document, since count runs on across all top-level nodes and error is never reset.
struct Reader {
    std::size_t count = 0;
    std::string error;

    bool Fail(const std::string& where, const std::string& what) {
        // Only the first fault is kept, with its path, as in "layout: nodes[0].size: needs [x,
        // y]". The constant false lets a helper record a fault and return in one statement.
        if (error.empty()) {
            error = "layout: " + where + ": " + what;
        }
        return false;
    }

    // The value helpers check the JSON type before calling get, which would throw on a mismatch.
    // They write to out only on success, so a default set by the caller survives a fault.
    bool Number(const Json& v, const std::string& where, float* out) {
        if (!v.is_number()) {
            return Fail(where, "needs a number");
        }
        *out = v.get<float>();
        return true;
    }

    bool Pair(const Json& v, const std::string& where, Vec2* out) {
        // A single number fills both axes: "scale": 2 gives (2, 2).
        if (v.is_number()) {
            out->x = out->y = v.get<float>();
            return true;
        }
        if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number()) {
            return Fail(where, "needs [x, y]");
        }
        *out = {v[0].get<float>(), v[1].get<float>()};
        return true;
    }

    bool ColorValue(const Json& v, const std::string& where, Color* out) {
        if (!v.is_string()) {
            return Fail(where, "needs a colour like \"#RRGGBB\" or \"#RRGGBBAA\"");
        }
        const std::string s = v.get<std::string>();
        // The length is fixed first, so at most eight hexadecimal digits reach the conversion and
        // the value fits a 32-bit unsigned.
        if ((s.size() != 7 && s.size() != 9) || s[0] != '#') {
            return Fail(where, "needs a colour like \"#RRGGBB\" or \"#RRGGBBAA\"");
        }
        unsigned value = 0;
        const auto res = std::from_chars(s.data() + 1, s.data() + s.size(), value, 16);
        // from_chars stops quietly at the first character that is not a hexadecimal digit, so the
        // end pointer has to be checked too. For "#12G456" it reads 12, stops at the G and the
        // colour is refused.
        if (res.ec != std::errc{} || res.ptr != s.data() + s.size()) {
            return Fail(where, "is not a hexadecimal colour");
        }
        // With nine characters the lowest byte is alpha and has to be shifted out of the colour.
        // "#FF000080" gives alpha 128 / 255, about 0.5, and colour 0xFF0000; "#FF0000" gives the
        // same colour with alpha 1.
        const float alpha = s.size() == 9 ? static_cast<float>(value & 0xFF) / 255.0f : 1.0f;
        *out = Color::Rgb(s.size() == 9 ? value >> 8 : value, alpha);
        return true;
    }

    bool String(const Json& v, const std::string& where, std::string* out) {
        if (!v.is_string()) {
            return Fail(where, "needs a text");
        }
        *out = v.get<std::string>();
        return true;
    }

    bool Bool(const Json& v, const std::string& where, bool* out) {
        if (!v.is_boolean()) {
            return Fail(where, "needs true or false");
        }
        *out = v.get<bool>();
        return true;
    }

    // Looks the text up in a list of name and value pairs, matching exactly and with case. The
    // same list builds the error message, so a name added by a caller shows up there as well. A
    // value that is not a string gets that message too.
    template <class E>
    bool Enum(const Json& v, const std::string& where, std::initializer_list<std::pair<const char*, E>> names,
              E* out) {
        if (v.is_string()) {
            for (const auto& [name, value] : names) {
                if (v.get<std::string>() == name) {
                    *out = value;
                    return true;
                }
            }
        }
        std::string all;
        for (const auto& [name, value] : names) {
            all += all.empty() ? name : std::string(", ") + name;
        }
        return Fail(where, "needs one of " + all);
    }

    // Type names match exactly, case included. An unknown one gives null without recording a
    // fault; Read does that, as it knows the path.
    std::unique_ptr<Node> Make(const std::string& type, const std::string& name) {
        if (type == "node") {
            return std::make_unique<Node>(name);
        }
        if (type == "text") {
            return std::make_unique<Text>(name);
        }
        if (type == "image") {
            return std::make_unique<Image>(name);
        }
        if (type == "button") {
            return std::make_unique<Button>(name);
        }
        if (type == "input") {
            return std::make_unique<InputField>(name);
        }
        if (type == "toggle") {
            return std::make_unique<Toggle>(name);
        }
        if (type == "dropdown") {
            return std::make_unique<Dropdown>(name);
        }
        if (type == "scroll") {
            return std::make_unique<ScrollList>(name);
        }
        if (type == "line") {
            return std::make_unique<Line>(name);
        }
        if (type == "particles") {
            return std::make_unique<ParticleEffect>(name);
        }
        return nullptr;
    }

    // Applies one key; returns false on a fault (and records it).
    bool Apply(Node& node, const std::string& key, const Json& v, const std::string& where) {
        Vec2 pair;
        float number = 0;
        bool flag = false;
        std::string text;
        Color color;
        // Each pointer is null unless the node is of that class or derives from it. More than one
        // can be set: InputField is an Image, so an "input" node also takes image keys such as
        // "sprite".
        auto* image = dynamic_cast<Image*>(&node);
        auto* label = dynamic_cast<Text*>(&node);
        auto* field = dynamic_cast<InputField*>(&node);
        auto* button = dynamic_cast<Button*>(&node);
        auto* toggle = dynamic_cast<Toggle*>(&node);
        auto* dropdown = dynamic_cast<Dropdown*>(&node);
        auto* line = dynamic_cast<Line*>(&node);
        if (key == "active") {
            // This pattern recurs below: the helper converts the value, && skips the setter on a
            // fault, and the comma expression turns the setter call into true.
            return Bool(v, where, &flag) && (node.SetActive(flag), true);
        }
        if (key == "position") {
            return Pair(v, where, &pair) && (node.SetLocalPosition(pair), true);
        }
        if (key == "size") {
            return Pair(v, where, &pair) && (node.SetSize(pair), true);
        }
        if (key == "scale") {
            return Pair(v, where, &pair) && (node.SetScale(pair), true);
        }
        if (key == "pivot") {
            return Pair(v, where, &pair) && (node.SetPivot(pair), true);
        }
        if (key == "rotation") {
            return Number(v, where, &number) && (node.SetRotation(number), true);
        }
        if (key == "color") {
            return ColorValue(v, where, &color) && (node.SetColor(color), true);
        }
        if (key == "opacity") {
            return Number(v, where, &number) && (node.SetOpacity(number), true);
        }
        if (key == "clip") {
            return Bool(v, where, &flag) && (node.SetClipsChildren(flag), true);
        }
        if (key == "raycast") {
            return Bool(v, where, &flag) && (node.SetRaycastTarget(flag), true);
        }
        if (label != nullptr) {
            if (key == "text") {
                return String(v, where, &text) && (label->SetText(text), true);
            }
            if (key == "font_size") {
                return Number(v, where, &number) && (label->SetFontSize(number), true);
            }
            if (key == "bold") {
                return Bool(v, where, &flag) && (label->SetBold(flag), true);
            }
            if (key == "wrap") {
                return Bool(v, where, &flag) && (label->SetWrap(flag), true);
            }
            if (key == "align") {
                TextAlign align = TextAlign::Center;
                return Enum<TextAlign>(v, where,
                                       {{"left", TextAlign::Left},
                                        {"center", TextAlign::Center},
                                        {"right", TextAlign::Right}},
                                       &align) &&
                       (label->SetAlign(align), true);
            }
        }
        // The class blocks are not chained with else. A key that one block does not know falls
        // through to the next, which is how an input field reaches its own keys after the image
        // ones.
        if (image != nullptr) {
            if (key == "sprite") {
                return String(v, where, &text) && (image->SetSprite(text), true);
            }
            if (key == "fill_amount") {
                return Number(v, where, &number) && (image->SetFillAmount(number), true);
            }
            if (key == "corner_radius") {
                return Number(v, where, &number) && (image->SetCornerRadius(number), true);
            }
            if (key == "fill_method") {
                FillMethod method = FillMethod::None;
                return Enum<FillMethod>(v, where,
                                        {{"none", FillMethod::None},
                                         {"horizontal", FillMethod::Horizontal},
                                         {"vertical", FillMethod::Vertical},
                                         {"radial360", FillMethod::Radial360}},
                                        &method) &&
                       (image->SetFillMethod(method), true);
            }
            if (key == "fill_origin") {
                FillOrigin origin = FillOrigin::Left;
                return Enum<FillOrigin>(v, where,
                                        {{"left", FillOrigin::Left},
                                         {"right", FillOrigin::Right},
                                         {"bottom", FillOrigin::Bottom},
                                         {"top", FillOrigin::Top}},
                                        &origin) &&
                       (image->SetFillOrigin(origin), true);
            }
        }
        // The class test belongs in this condition: it guarantees that dropdown is not null in the
        // last branch below. On other node types the key falls through and ends as unknown.
        if (key == "interactable" &&
            (button != nullptr || field != nullptr || toggle != nullptr || dropdown != nullptr)) {
            if (!Bool(v, where, &flag)) {
                return false;
            }
            if (button != nullptr) {
                button->SetInteractable(flag);
            } else if (field != nullptr) {
                field->SetInteractable(flag);
            } else if (toggle != nullptr) {
                toggle->SetInteractable(flag);
            } else {
                dropdown->SetInteractable(flag);
            }
            return true;
        }
        if (field != nullptr) {
            if (key == "text") {
                // The order against "char_limit" does not matter for the result: this call cuts to
                // a limit already set, and SetCharacterLimit trims text already stored.
                return String(v, where, &text) && (field->SetTextWithoutNotify(text), true);
            }
            if (key == "placeholder") {
                return String(v, where, &text) && (field->SetPlaceholder(text), true);
            }
            if (key == "font_size") {
                return Number(v, where, &number) && (field->SetFontSize(number), true);
            }
            if (key == "char_limit") {
                // A number written as 10.0 is refused, as it is not an integer in JSON terms. The
                // range is checked as long long before the narrowing get<int>, so that conversion
                // cannot overflow. 0 is allowed and means no limit.
                if (!v.is_number_integer() || v.get<long long>() < 0 || v.get<long long>() > 100000) {
                    return Fail(where, "needs a whole number from 0 to 100000");
                }
                field->SetCharacterLimit(v.get<int>());
                return true;
            }
            if (key == "content_type") {
                ContentType type = ContentType::Standard;
                return Enum<ContentType>(v, where,
                                         {{"standard", ContentType::Standard},
                                          {"integer", ContentType::Integer},
                                          {"decimal", ContentType::Decimal},
                                          {"alphanumeric", ContentType::Alphanumeric},
                                          {"name", ContentType::Name},
                                          {"email", ContentType::Email},
                                          {"password", ContentType::Password},
                                          {"pin", ContentType::Pin},
                                          {"phone", ContentType::Phone}},
                                         &type) &&
                       (field->SetContentType(type), true);
            }
        }
        if (toggle != nullptr && key == "is_on") {
            return Bool(v, where, &flag) && (toggle->SetIsOnWithoutNotify(flag), true);
        }
        if (dropdown != nullptr && key == "options") {
            if (!v.is_array()) {
                return Fail(where, "needs a list of texts");
            }
            // The entries are collected first, so a bad one returns before the dropdown's options
            // are touched.
            std::vector<std::string> options;
            for (const auto& option : v) {
                if (!option.is_string()) {
                    return Fail(where, "needs a list of texts");
                }
                options.push_back(option.get<std::string>());
            }
            // Clearing first makes the list replace the existing options instead of adding to
            // them.
            dropdown->ClearOptions();
            dropdown->AddOptions(options);
            return true;
        }
        if (line != nullptr) {
            if (key == "width") {
                return Number(v, where, &number) && (line->SetWidth(number), true);
            }
            if (key == "points") {
                if (!v.is_array()) {
                    return Fail(where, "needs a list of [x, y]");
                }
                std::vector<Vec2> points;
                for (std::size_t i = 0; i < v.size(); ++i) {
                    // Adds the index to the path, so a bad third point is reported as "points[2]".
                    // As Pair takes a single number too, an entry of 5 becomes the point (5, 5).
                    if (!Pair(v[i], where + "[" + std::to_string(i) + "]", &pair)) {
                        return false;
                    }
                    points.push_back(pair);
                }
                line->SetPoints(std::move(points));
                return true;
            }
        }
        // An unknown key is a fault, not something to skip, so one misspelt key stops the whole
        // load. Any new key needs a branch above this line.
        return Fail(where, "unknown key for a node of this type");
    }

    // Returns the finished subtree, owned by the caller, or null with the fault recorded. where is
    // the path used in messages, and depth is 1 for top-level nodes.
    std::unique_ptr<Node> Read(const Json& j, const std::string& where, int depth) {
        // Bounds the recursion. Depth starts at 1, so exactly kMaxLayoutDepth levels are accepted.
        if (depth > kMaxLayoutDepth) {
            Fail(where, "nested deeper than " + std::to_string(kMaxLayoutDepth));
            return nullptr;
        }
        // Counted before the test, so exactly kMaxLayoutNodes nodes pass and the next one fails.
        // The total covers the whole document, not one branch.
        if (++count > kMaxLayoutNodes) {
            Fail(where, "more than " + std::to_string(kMaxLayoutNodes) + " nodes");
            return nullptr;
        }
        if (!j.is_object()) {
            Fail(where, "needs an object");
            return nullptr;
        }
        // Both keys are optional: without them the result is a plain Node with an empty name. Only
        // a value that is present but not a string is a fault.
        std::string type = "node";
        std::string name;
        if (auto it = j.find("type"); it != j.end() && !String(*it, where + ".type", &type)) {
            return nullptr;
        }
        if (auto it = j.find("name"); it != j.end() && !String(*it, where + ".name", &name)) {
            return nullptr;
        }
        auto node = Make(type, name);
        if (!node) {
            Fail(where + ".type", "unknown node type \"" + type + "\"");
            return nullptr;
        }
        // nlohmann's default object keeps its keys sorted, so setters run in alphabetical order,
        // not in the order of the file: "char_limit" comes before "text". A setter that depends on
        // another key has to allow for that.
        for (const auto& [key, value] : j.items()) {
            // These three are handled outside the loop, and Apply would refuse them as unknown.
            if (key == "type" || key == "name" || key == "children") {
                continue;
            }
            if (!Apply(*node, key, value, where + "." + key)) {
                return nullptr;
            }
        }
        if (auto it = j.find("children"); it != j.end()) {
            if (!it->is_array()) {
                Fail(where + ".children", "needs a list");
                return nullptr;
            }
            for (std::size_t i = 0; i < it->size(); ++i) {
                // The path grows with each level, as in "nodes[0].children[2]". When a child
                // fails, returning null destroys this node and the children already added to it.
                auto child = Read((*it)[i], where + ".children[" + std::to_string(i) + "]", depth + 1);
                if (!child) {
                    return nullptr;
                }
                node->AddChild(std::move(child));
            }
        }
        return node;
    }
};

} // namespace

// Either adds every top-level node or leaves parent as it was. The Fail used here returns an error
// result and is not the Reader member of the same name, which records a fault.
Result<void> LoadLayout(std::string_view json_text, Node& parent) {
    if (json_text.size() > kMaxLayoutBytes) {
        return Fail("layout: larger than " + std::to_string(kMaxLayoutBytes) + " bytes");
    }
    // The null argument means no parser callback, and false turns exceptions off: malformed text
    // gives a discarded value, tested next.
    const Json doc = Json::parse(json_text.begin(), json_text.end(), nullptr, false);
    if (doc.is_discarded()) {
        return Fail("layout: not valid JSON");
    }
    // The order of the tests matters: on a const object, operator[] with an absent key is
    // undefined behaviour, so contains has to come first.
    if (!doc.is_object() || !doc.contains("nodes") || !doc["nodes"].is_array()) {
        return Fail("layout: needs an object with a \"nodes\" list");
    }
    Reader reader;
    // Holds the finished trees until the whole document has been read. A fault in a later node
    // returns early and frees them, with parent still unchanged.
    std::vector<std::unique_ptr<Node>> built;
    const Json& nodes = doc["nodes"];
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        auto node = reader.Read(nodes[i], "nodes[" + std::to_string(i) + "]", 1);
        if (!node) {
            return Fail(reader.error);
        }
        built.push_back(std::move(node));
    }
    // Reached only when every node was read without a fault; the nodes are added in document
    // order.
    for (auto& node : built) {
        parent.AddChild(std::move(node));
    }
    return Ok();
}

Result<void> LoadLayoutFile(const std::filesystem::path& file, Node& parent) {
    std::error_code ec;
    // The error_code overload reports a missing or unreadable file through ec instead of throwing.
    const auto size = std::filesystem::file_size(file, ec);
    if (ec) {
        return Fail("layout: cannot read " + file.string() + ": " + ec.message());
    }
    // Checked before the buffer is allocated, so an oversized file costs no memory. LoadLayout
    // repeats the test for text that comes in directly.
    if (size > kMaxLayoutBytes) {
        return Fail("layout: " + file.string() + " is larger than " + std::to_string(kMaxLayoutBytes) +
                    " bytes");
    }
    // Binary mode keeps the byte count equal to file_size. Where text mode converts line endings,
    // fewer bytes would arrive and the read below would fail.
    std::ifstream in(file, std::ios::binary);
    std::string text(static_cast<std::size_t>(size), '\0');
    // Also covers a failed open and a file that has become shorter since its size was taken. An
    // empty file passes here and is then refused by LoadLayout as invalid JSON.
    if (!in.read(text.data(), static_cast<std::streamsize>(size))) {
        return Fail("layout: cannot read " + file.string());
    }
    auto loaded = LoadLayout(text, parent);
    if (!loaded) {
        // Puts the file name in front, giving for example "menu.json: layout: not valid JSON".
        return Fail(file.filename().string() + ": " + loaded.ErrorMessage());
    }
    return Ok();
}

} // namespace vexo::engine
