#pragma once

#include "support/testenv.h"

#include "common/encoding.h"
#include "common/module1.h"
#include "shell/fo00.h"

// A root from which every window of the program opens: a whole software
// record (password "titok"), the taxpayer "ceg1", a stored answer to show,
// and the main window up for a user who needs no login.
class DeskWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        env.exec(
            QString::fromUtf8("INSERT INTO sw_torzs (\"azonositó\", neve, mukodes, fo_ver, f_neve, f_email, orszag, "
                              "f_adoszam, belepo) VALUES ('HU12345678-0001', 'Szamlazo', 'LOCAL_SOFTWARE', '1.0', "
                              "'Fejleszto', 'info@example.hu', 'HU', '12345678', ?)"),
            {Module1::EncodeStoredPassword(QStringLiteral("titok"))});
        env.exec("INSERT INTO felhasznalok (fnev_rov, t_tfnev, t_jelszo, xml_ala, xml_csere, adoszam, nav_szerv, "
                 "requestVersion, headerVersion) VALUES ('ceg1', 'user', 'pass', 'sign', 'exchange16chars!', "
                 "'12345678', 'http://127.0.0.1:1/', '3.0', '1.0')");
        env.writeFile("mappa3/A_AZH_.xml", "<a/>\r\n");
        sys.setUser(QStringLiteral("dmorv"));
        Module1::fo00().Show();
    }

    testenv::TempRoot env;
    platform::FakeServices& sys = env.services();
};
