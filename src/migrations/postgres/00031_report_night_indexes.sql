-- The reports read a period's occupied nights of every berth, land resource and area cell
-- straight from these indexes, in night order, without touching the table rows or sorting
-- them. Each replaces the index of the marina's nights it begins with.

-- +vorlo Up
CREATE INDEX berth_occupancies_report_idx
  ON berth_occupancies (marina_id, night, berth_id, allocation_id, kind);
DROP INDEX berth_occupancies_night_idx;
CREATE INDEX land_occupancies_report_idx
  ON land_occupancies (marina_id, night, resource_id, allocation_id, kind);
DROP INDEX land_occupancies_night_idx;
CREATE INDEX cell_occupancies_report_idx
  ON cell_occupancies (marina_id, night, area_id, allocation_id, kind);
DROP INDEX cell_occupancies_marina_night_idx;

-- +vorlo Down
CREATE INDEX cell_occupancies_marina_night_idx ON cell_occupancies (marina_id, night);
DROP INDEX IF EXISTS cell_occupancies_report_idx;
CREATE INDEX land_occupancies_night_idx ON land_occupancies (marina_id, night);
DROP INDEX IF EXISTS land_occupancies_report_idx;
CREATE INDEX berth_occupancies_night_idx ON berth_occupancies (marina_id, night);
DROP INDEX IF EXISTS berth_occupancies_report_idx;
