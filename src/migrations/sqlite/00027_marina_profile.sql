-- Public marina profiles.

-- +vorlo Up
-- The public page of a marina, saved whole; one row per marina once it first saves it.
CREATE TABLE marina_profiles (
  marina_id TEXT PRIMARY KEY REFERENCES marinas (id) ON DELETE CASCADE,
  published INTEGER NOT NULL DEFAULT 0 CHECK (published IN (0, 1)),
  published_at TIMESTAMP,
  locales TEXT NOT NULL DEFAULT '["it"]',
  entrance_lat_e7 INTEGER CONSTRAINT marina_profiles_entrance_lat_e7_check
    CHECK (entrance_lat_e7 IS NULL OR entrance_lat_e7 BETWEEN -900000000 AND 900000000),
  entrance_lon_e7 INTEGER CONSTRAINT marina_profiles_entrance_lon_e7_check
    CHECK (entrance_lon_e7 IS NULL OR entrance_lon_e7 BETWEEN -1800000000 AND 1800000000),
  address TEXT NOT NULL DEFAULT '{}',
  phone TEXT NOT NULL DEFAULT '' CONSTRAINT marina_profiles_phone_check CHECK (length(phone) <= 40),
  email TEXT NOT NULL DEFAULT '' CONSTRAINT marina_profiles_email_check CHECK (length(email) <= 254),
  website TEXT NOT NULL DEFAULT '' CONSTRAINT marina_profiles_website_check CHECK (length(website) <= 300),
  vhf_channels TEXT NOT NULL DEFAULT '[]',
  office_hours TEXT NOT NULL DEFAULT '[]',
  dock_hours TEXT NOT NULL DEFAULT '[]',
  hours_note TEXT NOT NULL DEFAULT '{}',
  berths_total_override INTEGER CONSTRAINT marina_profiles_berths_total_override_check
    CHECK (berths_total_override IS NULL OR berths_total_override >= 0),
  transit_berths_override INTEGER CONSTRAINT marina_profiles_transit_berths_override_check
    CHECK (transit_berths_override IS NULL OR transit_berths_override >= 0),
  max_loa_cm INTEGER CONSTRAINT marina_profiles_max_loa_cm_check CHECK (max_loa_cm IS NULL OR max_loa_cm > 0),
  depth_entrance_cm INTEGER CONSTRAINT marina_profiles_depth_entrance_cm_check
    CHECK (depth_entrance_cm IS NULL OR depth_entrance_cm >= 0),
  depth_quay_cm INTEGER CONSTRAINT marina_profiles_depth_quay_cm_check
    CHECK (depth_quay_cm IS NULL OR depth_quay_cm >= 0),
  depth_min_cm INTEGER CONSTRAINT marina_profiles_depth_min_cm_check
    CHECK (depth_min_cm IS NULL OR depth_min_cm >= 0),
  depth_max_cm INTEGER CONSTRAINT marina_profiles_depth_max_cm_check
    CHECK (depth_max_cm IS NULL OR depth_max_cm >= 0),
  seabed TEXT CONSTRAINT marina_profiles_seabed_check
    CHECK (seabed IS NULL OR seabed IN ('sand', 'mud', 'rock', 'weed', 'mixed', 'other')),
  shelter TEXT NOT NULL DEFAULT '[]',
  access_notes TEXT NOT NULL DEFAULT '{}',
  access_images TEXT NOT NULL DEFAULT '[]',
  lights TEXT NOT NULL DEFAULT '{}',
  services TEXT NOT NULL DEFAULT '{}',
  photos TEXT NOT NULL DEFAULT '[]',
  show_map INTEGER NOT NULL DEFAULT 0 CHECK (show_map IN (0, 1)),
  map_id TEXT,
  show_prices INTEGER NOT NULL DEFAULT 0 CHECK (show_prices IN (0, 1)),
  show_occupancy INTEGER NOT NULL DEFAULT 0 CHECK (show_occupancy IN (0, 1)),
  occupancy_categories TEXT NOT NULL DEFAULT '[]',
  poi TEXT NOT NULL DEFAULT '[]',
  description TEXT NOT NULL DEFAULT '{}',
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMP NOT NULL,
  updated_at TIMESTAMP NOT NULL,
  CONSTRAINT marina_profiles_depth_check
    CHECK (depth_min_cm IS NULL OR depth_max_cm IS NULL OR depth_min_cm <= depth_max_cm),
  CONSTRAINT marina_profiles_position_check
    CHECK ((entrance_lat_e7 IS NULL) = (entrance_lon_e7 IS NULL)),
  CONSTRAINT marina_profiles_publish_check
    CHECK (published = 0 OR (published_at IS NOT NULL AND entrance_lat_e7 IS NOT NULL)),
  FOREIGN KEY (map_id, marina_id) REFERENCES maps (id, marina_id)
);
CREATE INDEX marina_profiles_published_idx ON marina_profiles (published, marina_id);

-- +vorlo Down
DROP TABLE IF EXISTS marina_profiles;
