// The donor pages of the rendering benchmarks: about 100 KiB each, with a few styles and scripts
// (one inserting a link at once, one after 0.3 s), served on loopback, kept alive.
#pragma once

#include <string>

#include "ScriptedServer.h"

namespace veldorik::bench {

inline std::string renderBenchPage(int n) {
    std::string page =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Пост " + std::to_string(n) +
        "</title><style>body{font:16px sans-serif}.tag{color:#357}.side{float:right;width:20%}"
        "</style><style>p:nth-child(3n){margin-left:2em}</style></head><body>"
        "<div class=side id=side></div>";
    for (int i = 0; page.size() < 100u * 1024; ++i)
        page += "<p>Слоны продаются круглый год, <a class=tag href=\"/tag/" + std::to_string(i) +
                "/\">тег</a> и ещё немного текста о них.</p>\n";
    return page +
           "<a href=\"https://www.mysite.ru/\">Купить слона</a>"
           "<script>document.getElementById('side').innerHTML='<a href=\"/new\">новое</a>'"
           "</script><script>setTimeout(function(){var a=document.createElement('a');"
           "a.href='/late';a.textContent='позже';document.body.appendChild(a)},300)</script>"
           "<script>var s=0;for(var i=0;i<100000;i++)s+=i;</script></body></html>";
}

// Serves page n at "/p<n>"; anything else gets a small page.
inline test::ScriptedServer::Handler renderBenchPages() {
    return [](test::Connection& c) {
        while (const auto head = c.readRequest()) {
            const std::size_t at = head->find(" /p");
            const int n = at == std::string::npos ? -1 : std::atoi(head->c_str() + at + 3);
            if (!c.send(test::httpResponse(n >= 0 ? renderBenchPage(n) : "<p>x</p>",
                                           "Content-Type: text/html; charset=utf-8\r\n")))
                return;
        }
    };
}

}  // namespace veldorik::bench
