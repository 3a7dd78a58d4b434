#include "Support.QtPrinters.h"
#include "Model.WebLink.h"

#include <gtest/gtest.h>

using Model::WebLink::SafeWebUrl;

TEST(ModelWebLink, OnlyWellFormedWebAddressesOpen)
{
    const struct
    {
        const char* Text;
        const char* Url; // "" = refused
    } cases[] = {
        {"https://www.hamqth.com/developers.php", "https://www.hamqth.com/developers.php"},
        {"  https://www.repeaterbook.com/wiki/doku.php?id=api ", "https://www.repeaterbook.com/wiki/doku.php?id=api"},
        {"HTTP://Example.org:8080/a%20b#top", "http://example.org:8080/a%20b#top"},
        // Credentials never travel to the browser.
        {"https://user:secret@example.org/x", "https://example.org/x"},
        {"https://example.org/%3Cscript%3E", "https://example.org/%3Cscript%3E"},
        // Anything that is not a web address with a host.
        {"", ""},
        {"file:///etc/passwd", ""},
        {"javascript:alert(1)", ""},
        {"ftp://example.org/", ""},
        {"mailto:ada@example.org", ""},
        {"example.org/path", ""},
        {"https://", ""},
        {"https:///path-only", ""},
        {"https://exa mple.org/", ""},
        {"https://example.org/a b", ""},
    };
    for (const auto& c : cases) {
        const QUrl u = SafeWebUrl(QString::fromLatin1(c.Text));
        if (*c.Url == 0) {
            EXPECT_FALSE(u.isValid()) << c.Text << " -> " << u.toString().toStdString();
        } else {
            EXPECT_TRUE(u.isValid()) << c.Text;
            EXPECT_EQ(u.toString(QUrl::FullyEncoded), c.Url) << c.Text;
        }
    }
}
