#pragma once
// The maker's lines shown on the splash and the main window's footer; settings of
// the build (QH_CREDIT_YEAR, QH_CREDIT_HOLDER, QH_PRODUCT_WEBSITE in CMake).
#include <QString>

namespace Model::Product {

QString CreditYear();
QString CreditHolder();
QString Website();

} // namespace Model::Product
