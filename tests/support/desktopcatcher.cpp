#include "desktopcatcher.h"

#include <QDesktopServices>

namespace TestSupport {

DesktopCatcher::DesktopCatcher(const QString &scheme) : m_scheme(scheme)
{
    QDesktopServices::setUrlHandler(m_scheme, this, "open");
}

DesktopCatcher::~DesktopCatcher()
{
    QDesktopServices::unsetUrlHandler(m_scheme);
}

void DesktopCatcher::open(const QUrl &url)
{
    urls.append(url);
}

} // namespace TestSupport
