-- Public marina profiles.

-- +vorlo Up
-- The public page of a marina, saved whole; one row per marina once it first saves it.
CREATE TABLE marina_profiles (
  marina_id UUID PRIMARY KEY REFERENCES marinas (id) ON DELETE CASCADE,
  published BOOLEAN NOT NULL DEFAULT false,
  published_at TIMESTAMPTZ,
  locales JSONB NOT NULL DEFAULT '["it"]',
  entrance_lat_e7 BIGINT CONSTRAINT marina_profiles_entrance_lat_e7_check
    CHECK (entrance_lat_e7 IS NULL OR entrance_lat_e7 BETWEEN -900000000 AND 900000000),
  entrance_lon_e7 BIGINT CONSTRAINT marina_profiles_entrance_lon_e7_check
    CHECK (entrance_lon_e7 IS NULL OR entrance_lon_e7 BETWEEN -1800000000 AND 1800000000),
  address JSONB NOT NULL DEFAULT '{}',
  phone TEXT NOT NULL DEFAULT '' CONSTRAINT marina_profiles_phone_check CHECK (char_length(phone) <= 40),
  email TEXT NOT NULL DEFAULT '' CONSTRAINT marina_profiles_email_check CHECK (char_length(email) <= 254),
  website TEXT NOT NULL DEFAULT '' CONSTRAINT marina_profiles_website_check CHECK (char_length(website) <= 300),
  vhf_channels JSONB NOT NULL DEFAULT '[]',
  office_hours JSONB NOT NULL DEFAULT '[]',
  dock_hours JSONB NOT NULL DEFAULT '[]',
  hours_note JSONB NOT NULL DEFAULT '{}',
  berths_total_override INTEGER CONSTRAINT marina_profiles_berths_total_override_check
    CHECK (berths_total_override IS NULL OR berths_total_override >= 0),
  transit_berths_override INTEGER CONSTRAINT marina_profiles_transit_berths_override_check
    CHECK (transit_berths_override IS NULL OR transit_berths_override >= 0),
  max_loa_cm BIGINT CONSTRAINT marina_profiles_max_loa_cm_check CHECK (max_loa_cm IS NULL OR max_loa_cm > 0),
  depth_entrance_cm BIGINT CONSTRAINT marina_profiles_depth_entrance_cm_check
    CHECK (depth_entrance_cm IS NULL OR depth_entrance_cm >= 0),
  depth_quay_cm BIGINT CONSTRAINT marina_profiles_depth_quay_cm_check
    CHECK (depth_quay_cm IS NULL OR depth_quay_cm >= 0),
  depth_min_cm BIGINT CONSTRAINT marina_profiles_depth_min_cm_check
    CHECK (depth_min_cm IS NULL OR depth_min_cm >= 0),
  depth_max_cm BIGINT CONSTRAINT marina_profiles_depth_max_cm_check
    CHECK (depth_max_cm IS NULL OR depth_max_cm >= 0),
  seabed TEXT CONSTRAINT marina_profiles_seabed_check
    CHECK (seabed IS NULL OR seabed IN ('sand', 'mud', 'rock', 'weed', 'mixed', 'other')),
  shelter JSONB NOT NULL DEFAULT '[]',
  access_notes JSONB NOT NULL DEFAULT '{}',
  access_images JSONB NOT NULL DEFAULT '[]',
  lights JSONB NOT NULL DEFAULT '{}',
  services JSONB NOT NULL DEFAULT '{}',
  photos JSONB NOT NULL DEFAULT '[]',
  show_map BOOLEAN NOT NULL DEFAULT false,
  map_id UUID,
  show_prices BOOLEAN NOT NULL DEFAULT false,
  show_occupancy BOOLEAN NOT NULL DEFAULT false,
  occupancy_categories JSONB NOT NULL DEFAULT '[]',
  poi JSONB NOT NULL DEFAULT '[]',
  description JSONB NOT NULL DEFAULT '{}',
  version INTEGER NOT NULL DEFAULT 1,
  created_at TIMESTAMPTZ NOT NULL,
  updated_at TIMESTAMPTZ NOT NULL,
  CONSTRAINT marina_profiles_depth_check
    CHECK (depth_min_cm IS NULL OR depth_max_cm IS NULL OR depth_min_cm <= depth_max_cm),
  CONSTRAINT marina_profiles_position_check
    CHECK ((entrance_lat_e7 IS NULL) = (entrance_lon_e7 IS NULL)),
  CONSTRAINT marina_profiles_publish_check
    CHECK (NOT published OR (published_at IS NOT NULL AND entrance_lat_e7 IS NOT NULL)),
  FOREIGN KEY (map_id, marina_id) REFERENCES maps (id, marina_id)
);
CREATE INDEX marina_profiles_published_idx ON marina_profiles (published, marina_id);

-- +vorlo Down
DROP TABLE IF EXISTS marina_profiles;
