#include <climits>
#include <cstdlib>

#include "platform/FinalPath.h"

namespace platform {

std::string FinalPath(const std::string& path) {
    // Walk up to the nearest part that exists, resolve it, and put the part
    // that does not exist yet back on as written.
    std::string head = path;
    while (head.size() > 1 && head.back() == '/')
        head.pop_back();
    std::string rest;
    while (!head.empty()) {
        char resolved[PATH_MAX];
        if (::realpath(head.c_str(), resolved) != nullptr) {
            std::string final = resolved;
            if (!rest.empty())
                final += (final.back() == '/' ? "" : "/") + rest;
            return final;
        }
        const size_t slash = head.rfind('/');
        if (slash == std::string::npos || head == "/")
            return {};
        std::string name = head.substr(slash + 1);
        rest = rest.empty() ? std::move(name) : name + "/" + rest;
        head.resize(slash == 0 ? 1 : slash);
    }
    return {};
}

}  // namespace platform
