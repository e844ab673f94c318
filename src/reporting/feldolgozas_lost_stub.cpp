// Until the lookup at the authority is in: what became of a lost send is not known.

#include "reporting/feldolgozas.h"

LostSend feldolgozas::findLostSend(const QMap<int, QByteArray>&, const QDateTime&)
{
    return {};
}
