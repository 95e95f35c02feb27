#pragma once

#include <QString>

namespace quenlit {

// The About box's rich text: the author, the contact address and a link to
// the web page, then the version of this build, its licence and the versions
// of the libraries in use. Any thread.
QString about_text();

}  // namespace quenlit
