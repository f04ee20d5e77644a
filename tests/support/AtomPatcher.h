// A small editor of movie files for crafted test cases: the movie atom
// (which ffmpeg writes last) is parsed into a tree of its container atoms,
// changed, and written back in place, so the media data before it keeps its
// offsets.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tessik::testing {

inline std::string fourCC(uint32_t code) {
    return std::string{char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
}

inline std::string big32(uint32_t value) { return fourCC(value); }

inline uint32_t readBig32(const std::string &bytes, size_t at) {
    return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
           uint32_t(uint8_t(bytes[at + 2])) << 8 | uint32_t(uint8_t(bytes[at + 3]));
}

inline std::string atom(const std::string &type, const std::string &payload) {
    return big32(uint32_t(payload.size() + 8)) + type + payload;
}

struct AtomNode {
    std::string type;
    std::string payload; // leaves only
    std::vector<AtomNode> children;

    std::string bytes() const {
        if (children.empty()) {
            return atom(type, payload);
        }
        std::string inside;
        for (const AtomNode &child : children) {
            inside += child.bytes();
        }
        return atom(type, inside);
    }
    // The index-th (from 0) child of the type, or null.
    AtomNode *child(const std::string &childType, int index = 0) {
        for (AtomNode &candidate : children) {
            if (candidate.type == childType && index-- == 0) {
                return &candidate;
            }
        }
        return nullptr;
    }
    // Follows a path such as "mdia/minf/stbl/stsz".
    AtomNode *at(const std::string &path) {
        AtomNode *node = this;
        for (size_t start = 0; node != nullptr && start < path.size(); start += 5) {
            node = node->child(path.substr(start, 4));
        }
        return node;
    }

    static bool isContainer(const std::string &type) {
        static const std::set<std::string> containers = {"moov", "trak", "mdia", "minf",
                                                         "stbl", "dinf", "edts", "udta"};
        return containers.count(type) != 0;
    }
    static std::vector<AtomNode> parse(const std::string &bytes, size_t from, size_t to) {
        std::vector<AtomNode> nodes;
        while (from + 8 <= to) {
            const uint32_t size = readBig32(bytes, from);
            AtomNode node{bytes.substr(from + 4, 4), {}, {}};
            if (isContainer(node.type) && node.type != "udta") {
                node.children = parse(bytes, from + 8, from + size);
            } else {
                node.payload = bytes.substr(from + 8, size - 8);
            }
            nodes.push_back(node);
            from += size;
        }
        return nodes;
    }
};

// The file as its leading bytes and its movie atom, which must come last.
struct PatchableMovie {
    std::string head;
    AtomNode moov;

    explicit PatchableMovie(const std::string &file) {
        size_t at = 0;
        while (at + 8 <= file.size() && file.substr(at + 4, 4) != "moov") {
            at += readBig32(file, at);
        }
        head = file.substr(0, at);
        moov = AtomNode{"moov", {}, AtomNode::parse(file, at + 8, file.size())};
    }
    std::string bytes() const { return head + moov.bytes(); }
    AtomNode &track(int index) { return *moov.child("trak", index); }
};

} // namespace tessik::testing
