// The ordered JSON writer: key order as written, \u escapes outside printable ASCII,
// shortest numbers, compact and indented forms, and what Qt reads back.
#include "Model.OrderedJson.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <limits>

using Model::OrderedJson::TJsonWriter;

TEST(OrderedJson, KeepsKeyOrderEscapesAndShortestNumbers)
{
    TJsonWriter w;
    w.BeginObject();
    w.Key(QStringLiteral("z"));
    w.Int(-7);
    w.Key(QStringLiteral("a"));
    w.String(QStringLiteral("\"q\\\" \t\x01 é 😀"));
    w.Key(QStringLiteral("n"));
    w.BeginArray();
    for (const double v : {-3.5, -48.0, 0.25, 0.1, 1e21, -0.0, std::numeric_limits<double>::quiet_NaN()})
        w.Number(v);
    w.Rounded(2.674, 2);
    w.Rounded(0.125, 2); // an exact tie goes to the even neighbour
    w.EndArray();
    w.Key(QStringLiteral("e"));
    w.BeginObject();
    w.EndObject();
    w.Key(QStringLiteral("b"));
    w.Bool(false);
    w.Key(QStringLiteral("x"));
    w.Null();
    w.EndObject();
    const QString text = w.Text();
    EXPECT_EQ(text.toStdString(), QStringLiteral("{\"z\":-7,\"a\":\"\\\"q\\\\\\\" \\t\\u0001 \\u00e9 \\ud83d\\ude00\","
                                   "\"n\":[-3.5,-48,0.25,0.1,1e+21,0,0,2.67,0.12],\"e\":{},\"b\":false,\"x\":null}").toStdString());
    const QJsonObject o = QJsonDocument::fromJson(text.toUtf8()).object();
    EXPECT_EQ(o.value(QStringLiteral("a")).toString(), QStringLiteral("\"q\\\" \t\x01 é 😀"));
}

TEST(OrderedJson, IndentedForm)
{
    TJsonWriter w(2);
    w.BeginObject();
    w.Key(QStringLiteral("k"));
    w.BeginArray();
    w.Int(1);
    w.BeginObject();
    w.Key(QStringLiteral("s"));
    w.String(QStringLiteral("v"));
    w.EndObject();
    w.EndArray();
    w.Key(QStringLiteral("empty"));
    w.BeginArray();
    w.EndArray();
    w.EndObject();
    EXPECT_EQ(w.Text(), QStringLiteral("{\n  \"k\": [\n    1,\n    {\n      \"s\": \"v\"\n    }\n  ],\n  \"empty\": []\n}"));
}
