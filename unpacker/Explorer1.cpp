/*
 * A web view that names itself for object lookup and passes each address straight to load.
 */
#include "unpacker/Explorer1.h"

namespace zubri {

CExplorer1::CExplorer1(QWidget* parent) : QWebEngineView(parent)
{
    setObjectName(QStringLiteral("control1000"));
}

CExplorer1::~CExplorer1() = default;

void CExplorer1::Navigate(const QUrl& url)
{
    load(url);
}

} // namespace zubri
