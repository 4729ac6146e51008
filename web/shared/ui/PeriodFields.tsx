// A period as a preset ("this month") or two dates, for the pages that report over a period.
// The page owns the texts and the URL; this only edits { from, to }.
import { Group, Select, TextInput } from "@mantine/core";
import { useEffect, useState } from "react";
import { isCivilDate, PERIOD_PRESETS, presetOf, presetPeriod, type Period, type PeriodPreset } from "../format/periods";

export interface PeriodLabels {
  period: string;
  from: string;
  to: string;
  custom: string;
  presets: Record<PeriodPreset, string>;
}

export function PeriodFields({
  value,
  today,
  onChange,
  labels,
  error,
}: {
  value: Period;
  today: string;
  onChange: (p: Period) => void;
  labels: PeriodLabels;
  error?: string;
}) {
  const preset = presetOf(value, today) ?? "custom";
  // The dates as typed: a half-typed date stays in the field and reaches the URL once it is whole.
  const [from, setFrom] = useState(value.from);
  const [to, setTo] = useState(value.to);
  useEffect(() => {
    setFrom(value.from);
    setTo(value.to);
  }, [value.from, value.to]);
  const commit = (f: string, t: string) => {
    if (isCivilDate(f) && isCivilDate(t) && (f !== value.from || t !== value.to)) onChange({ from: f, to: t });
  };
  return (
    <Group gap="xs" align="flex-start" wrap="wrap">
      <Select
        label={labels.period}
        size="xs"
        w={170}
        allowDeselect={false}
        value={preset}
        data={[
          ...PERIOD_PRESETS.map((p) => ({ value: p, label: labels.presets[p] })),
          { value: "custom", label: labels.custom, disabled: true },
        ]}
        onChange={(v) => {
          if (v !== null && v !== "custom") onChange(presetPeriod(v as PeriodPreset, today));
        }}
      />
      <TextInput
        type="date"
        size="xs"
        w={140}
        label={labels.from}
        value={from}
        max={to}
        error={error}
        onChange={(e) => {
          setFrom(e.currentTarget.value);
          commit(e.currentTarget.value, to);
        }}
      />
      <TextInput
        type="date"
        size="xs"
        w={140}
        label={labels.to}
        value={to}
        min={from}
        onChange={(e) => {
          setTo(e.currentTarget.value);
          commit(from, e.currentTarget.value);
        }}
      />
    </Group>
  );
}
