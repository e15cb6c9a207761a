/*
 * Form1Controls holds one pointer to each named control, page, timer, menu and action of the main
 * window, grouped by the area it lies in. BuildForm1Controls creates them inside the form, places
 * each through DesignLayout and stores each pointer here; until it has run, every member is null.
 * Handlers reach the controls only through these members. Some members are never shown, and only
 * keep data or act as triggers, so their pointers are the only way to them.
 */
#pragma once

// Complete types, so that users of the members can treat them as the
// widgets they are (e.g. put them in a list of QWidget pointers).
#include "catalogue/CataloguePage.h"
#include "platform/controls/BrowserView.h"
#include "platform/controls/ClickLabel.h"
#include "platform/controls/PictureBox.h"
#include "platform/controls/StatusPanels.h"
#include "platform/controls/Timer.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QWidget>

// Every named control and component of the main window. Each one carries its
// name as objectName as well.
struct Form1Controls {
    // Banner and what lies over it.
    PictureBox *Image1 = nullptr;
    // A frameless line edit with a transparent background and yellow text, holding the version
    // string at a fixed place over the banner.
    QLineEdit *Edit_Ver = nullptr;
    QLabel *Label24 = nullptr;
    // Label21 and Label22 are yellow 16-pixel links at x 736 and 784 over the banner's lower edge,
    // both with a hand cursor.
    ClickLabel *Label21 = nullptr;
    ClickLabel *Label22 = nullptr;

    // Tab structure.
    QTabWidget *PageControl1 = nullptr;
    // TabSheet2 is the first top-level page; it holds PageControl3, whose pages are the three
    // stations, the quick report, the China map, the replay and the monitor log, in that order.
    QWidget *TabSheet2 = nullptr;
    QTabWidget *PageControl3 = nullptr;
    // TabSheet12, TabSheet25 and TabSheet16 are the pages of stations 1, 2 and 3; TabSheet26 holds
    // the quick report, TabSheet3 the China map, TabSheet14 the replay and TabSheet1 the monitor
    // log.
    QWidget *TabSheet12 = nullptr;
    QWidget *TabSheet25 = nullptr;
    QWidget *TabSheet16 = nullptr;
    QWidget *TabSheet26 = nullptr;
    QWidget *TabSheet3 = nullptr;
    QWidget *TabSheet14 = nullptr;
    QWidget *TabSheet1 = nullptr;
    // TabSheet8 is the second top-level page; its caption-less GroupBox11 holds PageControl5 with
    // the pages TabSheet22, 23, 24 and 11.
    QWidget *TabSheet8 = nullptr;
    QGroupBox *GroupBox11 = nullptr;
    QTabWidget *PageControl5 = nullptr;
    QWidget *TabSheet22 = nullptr;
    QWidget *TabSheet23 = nullptr;
    QWidget *TabSheet24 = nullptr;
    QWidget *TabSheet11 = nullptr;
    // TabSheet4 is the third top-level page; GroupBox4 holds PageControl2 with TabSheet15, 5, 17,
    // 6, 18, 7, 9 and 10, in that order.
    QWidget *TabSheet4 = nullptr;
    QGroupBox *GroupBox4 = nullptr;
    QTabWidget *PageControl2 = nullptr;
    QWidget *TabSheet15 = nullptr;
    QWidget *TabSheet5 = nullptr;
    QWidget *TabSheet17 = nullptr;
    QWidget *TabSheet6 = nullptr;
    QWidget *TabSheet18 = nullptr;
    // GroupBox22 fills TabSheet18 and holds the nested PageControl4 with TabSheet19, 20 and 21.
    QGroupBox *GroupBox22 = nullptr;
    QTabWidget *PageControl4 = nullptr;
    QWidget *TabSheet19 = nullptr;
    QWidget *TabSheet20 = nullptr;
    QWidget *TabSheet21 = nullptr;
    QWidget *TabSheet7 = nullptr;
    QWidget *TabSheet9 = nullptr;
    QWidget *TabSheet10 = nullptr;
    // TabSheet13 (release notes) and TabSheet_Catalogue are the last two pages of PageControl1.
    QWidget *TabSheet13 = nullptr;
    QWidget *TabSheet_Catalogue = nullptr;

    // Station 1.
    QGroupBox *GroupBox5 = nullptr;
    // GroupBox5 is the 39-pixel strip at the top of the page; GroupBox17 is the box below it that
    // the stretched map fills.
    QPushButton *Button_1_Refresh = nullptr;
    // Only station 1 has this button, at x 104 in the strip.
    QPushButton *Button_Button_1_BigMap = nullptr;
    QLabel *Label1 = nullptr;
    // Minutes, from the items 3, 4, 5, 10, 15, with 5 selected at start.
    QComboBox *ComboBox_1_RefreshTime = nullptr;
    QCheckBox *CheckBox_1_Monitor = nullptr;
    QCheckBox *CheckBox_1_PlaySound = nullptr;
    // Edit_1_MapSize1, Edit_1_MapSize2, ListBox_1_ImagesCount, CheckBox_1 and Button_1_Check are
    // created hidden: they only keep values or act as triggers.
    QLineEdit *Edit_1_MapSize1 = nullptr;
    QLineEdit *Edit_1_MapSize2 = nullptr;
    QListWidget *ListBox_1_ImagesCount = nullptr;
    QCheckBox *CheckBox_1 = nullptr;
    QPushButton *Button_1_Check = nullptr;
    QGroupBox *GroupBox17 = nullptr;
    PictureBox *Image_1_Map = nullptr;
    // Image_T_1 to Image_T_4 and Label_1_1 to Label_1_5 float over the map in GroupBox17 and all
    // start hidden; Image_T_1 is a picture, the others are labels, and Image_T_2 and Image_T_3 sit
    // on a black plate.
    PictureBox *Image_T_1 = nullptr;
    QLabel *Image_T_2 = nullptr;
    QLabel *Image_T_3 = nullptr;
    QLabel *Image_T_4 = nullptr;
    QLabel *Label_1_1 = nullptr;
    QLabel *Label_1_2 = nullptr;
    QLabel *Label_1_3 = nullptr;
    QLabel *Label_1_4 = nullptr;
    QLabel *Label_1_5 = nullptr;

    // Station 2.
    QGroupBox *GroupBox2 = nullptr;
    QPushButton *Button_2_Refresh = nullptr;
    QLabel *Label19 = nullptr;
    // Items 5, 10, 15, 20, 30, with 10 selected at start.
    QComboBox *ComboBox_2_RefreshTime = nullptr;
    QCheckBox *CheckBox_2_Monitor = nullptr;
    QCheckBox *CheckBox_2_PlaySound = nullptr;
    QLineEdit *Edit_2_MapSize1 = nullptr;
    QLineEdit *Edit_2_MapSize2 = nullptr;
    QListWidget *ListBox_2_ImagesCount = nullptr;
    QCheckBox *CheckBox_2 = nullptr;
    QPushButton *Button_2_Check = nullptr;
    QGroupBox *GroupBox15 = nullptr;
    // Label_2_1 to Label_2_5 and the legend pictures Image_2_1 and Image_2_2 float over this map
    // and start hidden.
    PictureBox *Image_2_Map = nullptr;
    QLabel *Label_2_1 = nullptr;
    QLabel *Label_2_2 = nullptr;
    QLabel *Label_2_3 = nullptr;
    QLabel *Label_2_4 = nullptr;
    QLabel *Label_2_5 = nullptr;
    PictureBox *Image_2_1 = nullptr;
    PictureBox *Image_2_2 = nullptr;

    // Station 3.
    QGroupBox *GroupBox28 = nullptr;
    QPushButton *Button_3_Refresh = nullptr;
    QLabel *Label2 = nullptr;
    // Items 5 to 10, then 15, 20 and 30, with 5 selected at start.
    QComboBox *ComboBox_3_RefreshTime = nullptr;
    QCheckBox *CheckBox_3_Monitor = nullptr;
    QCheckBox *CheckBox_3_PlaySound = nullptr;
    QLineEdit *Edit_3_MapSize1 = nullptr;
    QLineEdit *Edit_3_MapSize2 = nullptr;
    QListWidget *ListBox_3_ImagesCount = nullptr;
    QCheckBox *CheckBox_3 = nullptr;
    QPushButton *Button_3_Check = nullptr;
    QGroupBox *GroupBox27 = nullptr;
    // Station 3 has no overlays: its map box holds only this picture.
    PictureBox *Image_3_Map = nullptr;

    // Quick report.
    QGroupBox *GroupBox6 = nullptr;
    QPushButton *Button_Info_Refresh = nullptr;
    // Sits where station 1 has its full-screen button, at x 104.
    QPushButton *Button4 = nullptr;
    QLabel *Label4 = nullptr;
    // Items 5 to 10, with 5 selected at start.
    QComboBox *ComboBox_Info_RefreshTime = nullptr;
    QCheckBox *CheckBox_Info_Monitor = nullptr;
    QCheckBox *CheckBox_Info_PlaySound = nullptr;
    // Edit_Info_MapSize and CheckBox_Info are hidden and only keep values.
    QLineEdit *Edit_Info_MapSize = nullptr;
    QCheckBox *CheckBox_Info = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    // Fills GroupBox1 above a 20-pixel line at its bottom, which holds Label16, a green link
    // anchored to the right.
    BrowserView *WebBrowser_Info = nullptr;
    ClickLabel *Label16 = nullptr;
    // Hidden; it starts with its own name as its text.
    QPlainTextEdit *Memo_TempHtml = nullptr;

    // China map.
    QGroupBox *GroupBox20 = nullptr;
    // 77 pixels wide, two more than the other strip buttons.
    QPushButton *Button_CEM_Refresh = nullptr;
    QGroupBox *GroupBox19 = nullptr;
    BrowserView *WebBrowser2 = nullptr;
    // Memo_WebPageMb and Button_LoadMb are hidden; the memo does not wrap and keeps both scroll
    // bars on.
    QPlainTextEdit *Memo_WebPageMb = nullptr;
    QPushButton *Button_LoadMb = nullptr;

    // Replay.
    QGroupBox *GroupBox7 = nullptr;
    QLabel *Label8 = nullptr;
    // Lists the three stations with the first selected; ComboBox_PlaySD lists the speeds 1 to 5
    // with 1 selected.
    QComboBox *ComboBoxClass = nullptr;
    QLabel *Label9 = nullptr;
    QComboBox *ComboBox_PlaySD = nullptr;
    QPushButton *Button_1_RPlay = nullptr;
    QPushButton *Button5 = nullptr;
    QLabel *Label3 = nullptr;
    // Starts at the current date and opens a calendar pop-up.
    QDateEdit *DateTimePicker1 = nullptr;
    QPushButton *Button_1_HistoryPaly = nullptr;
    QPushButton *Button12 = nullptr;
    // Disabled at start.
    QPushButton *Button_1_StopPlay = nullptr;
    // Hidden; holds the text 1 at start.
    QLineEdit *Edit_ID = nullptr;
    QGroupBox *GroupBox3 = nullptr;
    PictureBox *Image3 = nullptr;
    // Sorted by text, 56 pixels wide at the right of GroupBox3 and hidden at start; Image3 fills
    // the rest of the box.
    QListWidget *ListBox_ImagesList = nullptr;
    QPushButton *Button_PaiXu = nullptr;

    // Monitor log.
    QPlainTextEdit *Memo_MonitorLog = nullptr;

    // Reference data.
    QGroupBox *GroupBox23 = nullptr;
    // Image_DiCi, Image_HeiZi and Image_FuShe each have a note label in a scroll box beside them
    // and a refresh button at x 728.
    PictureBox *Image_DiCi = nullptr;
    QLabel *Label5 = nullptr;
    QPushButton *Button7 = nullptr;
    QGroupBox *GroupBox24 = nullptr;
    PictureBox *Image_HeiZi = nullptr;
    QLabel *Label17 = nullptr;
    QPushButton *Button8 = nullptr;
    QGroupBox *GroupBox25 = nullptr;
    PictureBox *Image_FuShe = nullptr;
    QLabel *Label18 = nullptr;
    QPushButton *Button9 = nullptr;
    QGroupBox *GroupBox14 = nullptr;
    // Fills GroupBox14; Button6 and Button10 float over its right side.
    BrowserView *WebBrowser3 = nullptr;
    QPushButton *Button6 = nullptr;
    QPushButton *Button10 = nullptr;

    // Knowledge pages.
    QPlainTextEdit *Memo6 = nullptr;
    // Memo6, Memo1, Memo7 and Memo2 each fill a page, while Memo8, Memo9 and Memo3 sit beside a
    // picture; each gets its text from the built-in text of the same name.
    QPlainTextEdit *Memo1 = nullptr;
    QPlainTextEdit *Memo7 = nullptr;
    QPlainTextEdit *Memo2 = nullptr;
    PictureBox *Image9 = nullptr;
    PictureBox *Image10 = nullptr;
    QPlainTextEdit *Memo8 = nullptr;
    PictureBox *Image5 = nullptr;
    QPlainTextEdit *Memo9 = nullptr;
    PictureBox *Image4 = nullptr;
    QPlainTextEdit *Memo3 = nullptr;
    PictureBox *Image6 = nullptr;
    PictureBox *Image7 = nullptr;

    // Release notes and links.
    QGroupBox *GroupBox16 = nullptr;
    // Six green links in one row, each as wide as its text, 32 pixels apart.
    ClickLabel *Label14 = nullptr;
    ClickLabel *Label15 = nullptr;
    ClickLabel *Label10 = nullptr;
    ClickLabel *Label11 = nullptr;
    ClickLabel *Label12 = nullptr;
    ClickLabel *Label13 = nullptr;
    // Shows the built-in text Memo5, with no scroll bars, 456 pixels high at the bottom of
    // GroupBox16.
    QPlainTextEdit *Memo5 = nullptr;

    // Live earthquake catalogue.
    CataloguePage *CataloguePage1 = nullptr;

    // Link bar and status bar.
    QFrame *Panel1 = nullptr;
    // Label7, Label20 and Label23 show the names that PartnerName gives for three sources, each in
    // its own colour.
    ClickLabel *Label6 = nullptr;
    ClickLabel *Label7 = nullptr;
    ClickLabel *Label20 = nullptr;
    ClickLabel *Label23 = nullptr;
    // Button11, Button2 and Button1 are anchored to Panel1's right edge, 80 pixels apart.
    QPushButton *Button11 = nullptr;
    QPushButton *Button2 = nullptr;
    QPushButton *Button1 = nullptr;
    // Three panels, 300, 300 and 50 pixels wide; the first two start with fixed notices and the
    // third starts empty.
    StatusPanels *StatusBar1 = nullptr;

    // Hidden triggers of the alarm sounds.
    QPushButton *Button_PlaySound1 = nullptr;
    // Hidden buttons placed on the form itself rather than on a page.
    QPushButton *Button_PlaySound2 = nullptr;
    QPushButton *Button_PlaySound3 = nullptr;
    QPushButton *Button_PlaySoundinfo = nullptr;

    // Non-visual components.
    Timer *Timer_SysTem = nullptr;
    // Timer_SysTem runs every 500 ms from the start; the four refresh timers start disabled with
    // an interval of 0.
    Timer *Timer_1_Refresh = nullptr;
    Timer *Timer_2_Refresh = nullptr;
    Timer *Timer_3_Refresh = nullptr;
    Timer *Timer_Info_Refresh = nullptr;
    QMenu *PopupMenu1 = nullptr;
    // PopupMenu1 holds Aboutme, the separator N2, ShowME, HideME, the separator N1 and CloseMe;
    // PopupMenu_JieTu holds only N3.
    QAction *Aboutme = nullptr;
    QAction *N2 = nullptr;
    QAction *ShowME = nullptr;
    QAction *HideME = nullptr;
    QAction *N1 = nullptr;
    QAction *CloseMe = nullptr;
    QMenu *PopupMenu_JieTu = nullptr;
    QAction *N3 = nullptr;
};

// Builds the main window's whole control tree inside `form` at its design
// size (client 835 x 705), with every default, and fills `c`. Connects no
// handler.
void BuildForm1Controls(QWidget *form, Form1Controls &c);
