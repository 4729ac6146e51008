// The first step: the dates of the stay and the boat's dimensions.
import { Alert, Button, Group, Paper, SimpleGrid, Stack, TextInput, Title } from "@mantine/core";
import { useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import type { Search } from "./api";
import { addDays, metresToCm, today } from "./units";

export interface SearchDraft {
  arrival: string;
  departure: string;
  loa: string;
  beam: string;
  draft: string;
}

export function draftOf(params: URLSearchParams): SearchDraft {
  const arrival = params.get("arrival") ?? addDays(today(), 1);
  return {
    arrival,
    departure: params.get("departure") ?? addDays(arrival, 2),
    loa: params.get("loa") ?? "",
    beam: params.get("beam") ?? "",
    draft: params.get("draft") ?? "",
  };
}

/** The search a draft stands for, or the errors that keep it from one. */
export function searchOf(d: SearchDraft): { search?: Search; errors: Record<string, string> } {
  const errors: Record<string, string> = {};
  const date = /^\d{4}-\d{2}-\d{2}$/;
  if (!date.test(d.arrival)) errors.arrival = "book.invalid.date";
  if (!date.test(d.departure)) errors.departure = "book.invalid.date";
  else if (d.departure <= d.arrival) errors.departure = "book.invalid.departureAfter";
  const loa = metresToCm(d.loa);
  const beam = metresToCm(d.beam);
  const draft = d.draft.trim() === "" ? undefined : metresToCm(d.draft);
  if (loa === undefined) errors.loa_cm = "book.invalid.length";
  if (beam === undefined) errors.beam_cm = "book.invalid.length";
  if (d.draft.trim() !== "" && draft === undefined) errors.draft_cm = "book.invalid.length";
  if (Object.keys(errors).length > 0) return { errors };
  return {
    search: { arrival: d.arrival, departure: d.departure, loa_cm: loa!, beam_cm: beam!, ...(draft ? { draft_cm: draft } : {}) },
    errors,
  };
}

export function SearchStep(props: {
  initial: SearchDraft;
  onSearch: (draft: SearchDraft, search: Search) => void;
  refusal?: string;
  serverFields?: Record<string, string>;
  busy?: boolean;
}) {
  const { t } = useTranslation();
  const [d, setD] = useState(props.initial);
  const [errors, setErrors] = useState<Record<string, string>>({});
  const set = (k: keyof SearchDraft) => (e: React.ChangeEvent<HTMLInputElement>) => setD({ ...d, [k]: e.currentTarget.value });
  const submit = (e: FormEvent) => {
    e.preventDefault();
    const r = searchOf(d);
    setErrors(r.errors);
    if (r.search) props.onSearch(d, r.search);
  };
  const err = (k: string) => (errors[k] ? t(errors[k]) : props.serverFields?.[k]);
  const min = today();
  return (
    <Paper withBorder p="md" radius="md" component="section" aria-labelledby="step-search">
      <form onSubmit={submit} noValidate>
        <Stack gap="sm">
          <Title order={2} size="h3" id="step-search">
            {t("book.search.title")}
          </Title>
          <SimpleGrid cols={{ base: 2 }} spacing="sm">
            <TextInput type="date" label={t("book.search.arrival")} required min={min} value={d.arrival} onChange={set("arrival")} error={err("arrival")} />
            <TextInput
              type="date"
              label={t("book.search.departure")}
              required
              min={d.arrival || min}
              value={d.departure}
              onChange={set("departure")}
              error={err("departure")}
            />
          </SimpleGrid>
          <SimpleGrid cols={{ base: 3 }} spacing="sm">
            <TextInput inputMode="decimal" label={t("book.search.loa")} required value={d.loa} onChange={set("loa")} error={err("loa_cm")} placeholder="12,50" />
            <TextInput inputMode="decimal" label={t("book.search.beam")} required value={d.beam} onChange={set("beam")} error={err("beam_cm")} placeholder="4,20" />
            <TextInput inputMode="decimal" label={t("book.search.draft")} value={d.draft} onChange={set("draft")} error={err("draft_cm")} placeholder="1,80" />
          </SimpleGrid>
          {props.refusal && (
            <Alert color="red" variant="light" role="alert">
              {props.refusal}
            </Alert>
          )}
          <Group justify="flex-end">
            <Button type="submit" loading={props.busy}>
              {t("book.search.submit")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Paper>
  );
}
