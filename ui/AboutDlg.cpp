#include "ui/AboutDlg.h"

#include "ui/AppIcon.h"
#include "ui/DialogTemplate.h"

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowIcon(AppIcon());
    BuildDialog(*this, AboutDialogTemplate);
    setFixedSize(size());  // the box does not grow
}
