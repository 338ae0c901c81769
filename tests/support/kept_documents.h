// Keeps the documents the suite's requests write, so that the schema test can
// check every one of them: when VARNEL_KEEP_DOCUMENTS names a directory, each
// document is saved there once (identical documents share a file).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <unistd.h>

#include "varnel/xml_wrapper.h"

namespace varnel::test {

// Saves each document that has a document element; nothing when VARNEL_KEEP_DOCUMENTS is unset.
inline void keepDocuments(std::initializer_list<const XMLWrapper*> docs) {
    const char* dir = std::getenv("VARNEL_KEEP_DOCUMENTS");
    if (!dir || !*dir) return;
    namespace fs = std::filesystem;
    fs::create_directories(dir);
    for (const XMLWrapper* doc : docs) {
        if (!doc || doc->IsEmpty()) continue;
        const std::string text = doc->XML();
        const fs::path path = fs::path(dir) / (std::to_string(std::hash<std::string>{}(text)) + ".xml");
        if (fs::exists(path)) continue;
        // Written aside and renamed, as test programs may run side by side.
        const fs::path part = path.string() + "." + std::to_string(::getpid());
        std::ofstream(part, std::ios::binary) << text;
        fs::rename(part, path);
    }
}

}  // namespace varnel::test
