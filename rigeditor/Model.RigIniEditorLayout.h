#pragma once
// The bounds of the rig-definition editor's controls as pure functions of the
// window's parts: the toolbar's two rows from its width, the three cards and what
// they hold from the body's size, the banner and footer texts from their widths.
// The editor stays usable from its minimum window of 1040 x 680 up.
#include <QRect>

namespace Model::RigIniEditorLayout {

struct TToolbarLayout
{
    QRect SelectRigLabel, RigList, LoadRig, OpenFile, TemplateLabel, Template, NewRig;
    QRect RigNameLabel, RigName, BackupsLabel, Backups, RestoreBackup, OpenBackupsDir, CheckSyntax, SaveRig;
};

struct TBodyLayout
{
    // Cards, in body coordinates; the rest in their card's coordinates.
    QRect CatalogCard, GuideCard, EditorCard;
    QRect CatalogTitle, GroupFilter, CmdSearch, CommandsGrid;
    QRect CmdHeader, AllowedKeys, Explanation, UseAsciiEx, UseBinaryEx, BuilderTitle;
    QRect SecNameLabel, SecName, ReplyLenLabel, ReplyLen, ReplyEndLabel, ReplyEnd;
    QRect CommandLabel, Command, ValidateLabel, Validate, ValBuilderLabel;
    QRect ValStart, ValLen, ValFormat, ValMult, ValAdd, ValParam, ComposeValue;
    QRect ValuesLabel, Values, FlagsLabel, Flags, ReadFromIni, ApplySection;
    QRect EditorTitle, LineInfo, Source, DiagHeader, Diagnostics;
};

TToolbarLayout LayoutToolbar(int AToolbarWidth);
TBodyLayout LayoutBody(int ABodyWidth, int ABodyHeight);
// Title and subtitle width of the banner.
int BannerTextWidth(int AClientWidth);
QRect FooterStatus(int AFooterWidth);

} // namespace Model::RigIniEditorLayout
