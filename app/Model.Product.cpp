/*
 * Returns three build macros as QString; each must expand to a quoted string literal.
 */
#include "Model.Product.h"

namespace Model::Product {

QString CreditYear()
{
    return QStringLiteral(QH_CREDIT_YEAR);
}

QString CreditHolder()
{
    return QStringLiteral(QH_CREDIT_HOLDER);
}

QString Website()
{
    return QStringLiteral(QH_PRODUCT_WEBSITE);
}

} // namespace Model::Product
