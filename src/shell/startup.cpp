#include "common/module1.h"

namespace Module1 {

void Main(const QStringList& arguments)
{
    (void)arguments;
}

} // namespace Module1
