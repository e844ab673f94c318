-- The indexes of the program's database: the grids read their first screen
-- and the procedures find their rows without going through the whole history.
-- The install step makes them with the tables; opening a database made
-- before them adds them. No table is altered.
--
-- The newest first: in descending order, so that rows of the same time
-- keep the order of their serial numbers, as a sort of the table does.
CREATE INDEX IF NOT EXISTS feldolgozo_kuld_ido ON feldolgozo (kuld_ido DESC);
CREATE INDEX IF NOT EXISTS feldolgozo_szamla_nev ON feldolgozo (szamla_nev);
CREATE INDEX IF NOT EXISTS feldolgozo_rovid_nev ON feldolgozo (rovid_nev);
CREATE INDEX IF NOT EXISTS feldolgozo_index ON feldolgozo ("index");
CREATE INDEX IF NOT EXISTS szamlak_kuld_ido ON szamlak (kuld_ido DESC);
-- The invoices with a warning, as the warning grid and the list select them.
CREATE INDEX IF NOT EXISTS szamlak_warn_kuld_ido ON szamlak (kuld_ido DESC) WHERE warn <> '';
CREATE INDEX IF NOT EXISTS szamlak_rovid_nev ON szamlak (rovid_nev);
-- An invoice the archive holds already, by its transaction and index: never archived twice.
CREATE INDEX IF NOT EXISTS szamlak_transactionId_index ON szamlak (transactionId, "index");
-- The queue rows of one transaction, as the status step and the resumed save read them.
CREATE INDEX IF NOT EXISTS feldolgozo_transactionId ON feldolgozo (transactionId);
-- The queue rows the intake clears and the save's walks files, found by the
-- same conditions, so that failed rows left for the operator are not gone through.
CREATE INDEX IF NOT EXISTS feldolgozo_torol_null ON feldolgozo (torol) WHERE torol IS NULL;
CREATE INDEX IF NOT EXISTS feldolgozo_ok_done ON feldolgozo (feldolg_statusz, valasz_azonnal) WHERE valasz_azonnal = 'OK' AND feldolg_statusz = 'DONE';
CREATE INDEX IF NOT EXISTS feldolgozo_index_sent ON feldolgozo ("index") WHERE "index" <> 0;
