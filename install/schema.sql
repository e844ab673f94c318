-- The program's database. The program never creates, alters or drops a table;
-- the install step runs this once on a new file.
CREATE TABLE felhasznalok (
    fszam INTEGER PRIMARY KEY AUTOINCREMENT,
    fnev_rov TEXT COLLATE NOCASE UNIQUE,
    t_tfnev TEXT,
    t_jelszo TEXT,
    xml_ala TEXT,
    xml_csere TEXT,
    adoszam TEXT,
    nav_szerv TEXT,
    requestVersion TEXT,
    headerVersion TEXT,
    elsodleges INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE sw_torzs (
    "azonositó" TEXT,
    neve TEXT,
    mukodes TEXT,
    fo_ver TEXT,
    f_neve TEXT,
    f_email TEXT,
    orszag TEXT,
    f_adoszam TEXT,
    belepo TEXT
);

-- File names and stems compare without regard to case, as the file system of
-- the invoicing programs does.
CREATE TABLE feldolgozo (
    sorsz INTEGER PRIMARY KEY AUTOINCREMENT,
    szamla_nev TEXT COLLATE NOCASE,
    rovid_nev TEXT COLLATE NOCASE,
    transactionId TEXT,
    r_index INTEGER,
    "index" INTEGER,
    kuld_ido TEXT,
    valasz_azonnal TEXT,
    feldolg_statusz TEXT,
    torol TEXT,
    warn TEXT
);

CREATE TABLE szamlak (
    szsz INTEGER PRIMARY KEY AUTOINCREMENT,
    rovid_nev TEXT COLLATE NOCASE,
    transactionId TEXT,
    valasz_azonnal TEXT,
    feldolg_statusz TEXT,
    "index" INTEGER,
    kuld_ido TEXT,
    warn TEXT
);

CREATE TABLE proxi (
    ekulcs INTEGER PRIMARY KEY,
    p_van INTEGER NOT NULL DEFAULT 0,
    domain TEXT,
    port TEXT,
    login TEXT,
    pass TEXT,
    aut TEXT
);

INSERT INTO proxi (ekulcs) VALUES (1);
