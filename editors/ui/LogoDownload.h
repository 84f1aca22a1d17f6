#pragma once

class QWidget;

// "Download Logo": asks for a picture, checks and converts it into a logo
// file and opens the download form preset for it. Cancelling does nothing.
void DownloadLogo(QWidget *parent = nullptr);
