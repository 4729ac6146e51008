// The marina's signature requests: what is being signed, through which channel, how many signers
// have signed; filtered by state and record kind, each opening its request. The signature
// settings open from here.
import { Anchor, Breadcrumbs, Button, Group, Paper, Select, Stack, Text } from "@mantine/core";
import { Link, useNavigate } from "@tanstack/react-router";
import type { Api } from "@vorlo/shared/api/client";
import { useFormat } from "@vorlo/shared/format/useFormat";
import { CursorPager, DataTable, type Column } from "@vorlo/shared/ui/DataTable";
import { PageFrame } from "@vorlo/shared/ui/PageFrame";
import { useCursorPages } from "@vorlo/shared/ui/cursorPages";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useSignatureRequests, type SignatureRequest } from "./api";
import { SignatureBadge } from "./parts";
import { SIGNATURE_STATES, SIGNATURE_SUBJECTS, type SignaturesSearch } from "./search";
import { SignatureSettingsDialog } from "./SignatureSettingsDialog";

export function SignaturesPage(props: {
  api: Api;
  marinaId: string;
  marinaName: string;
  slug: string;
  canConfigure: boolean;
  search: SignaturesSearch;
  setSearch: (patch: Partial<SignaturesSearch>) => void;
}) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const navigate = useNavigate();
  const [settings, setSettings] = useState(false);
  const pages = useCursorPages(props.search.cursor, (c) => props.setSearch({ cursor: c }), `${props.search.status}|${props.search.subject}`);
  const list = useSignatureRequests(props.api, props.marinaId, { ...props.search, cursor: pages.cursor });
  const open = (r: SignatureRequest) =>
    void navigate({ to: "/$marina/contracts/signatures/$signatureRequestId", params: { marina: props.slug, signatureRequestId: r.id } });

  const columns: Column<SignatureRequest>[] = [
    { id: "subject", header: t("documents.signatures.subject"), cell: (r) => t(`documents.subjects.${r.subject_type}`) },
    { id: "state", header: t("documents.signatures.status"), cell: (r) => <SignatureBadge status={r.status} /> },
    { id: "channel", header: t("documents.signatures.channel"), cell: (r) => t(`documents.drivers.${r.driver}`), wide: true },
    {
      id: "signers",
      header: t("documents.signatures.signers"),
      cell: (r) => (
        <Stack gap={0}>
          <Text size="sm">{r.signers.map((s) => s.display_name ?? t(`documents.roles.${s.role}`)).join(", ")}</Text>
          <Text size="xs" c="gray.7">
            {t("documents.signatures.signersOf", { signed: r.signers.filter((s) => s.status === "signed").length, total: r.signers.length })}
          </Text>
        </Stack>
      ),
    },
    { id: "created", header: t("documents.signatures.created"), cell: (r) => fmt.date(r.created_at), wide: true },
    { id: "expires", header: t("documents.signatures.expires"), cell: (r) => fmt.date(r.expires_at), wide: true },
  ];

  return (
    <Stack gap="xs">
      <Breadcrumbs separator="›">
        <Anchor component={Link} to="/$marina/contracts" params={{ marina: props.slug } as never} size="sm">
          {t("areas.contracts.title")}
        </Anchor>
        <Text size="sm">{t("documents.signatures.title")}</Text>
      </Breadcrumbs>
      <PageFrame
        title={t("documents.signatures.title")}
        intro={t("documents.signatures.intro")}
        marina={props.marinaName}
        actions={
          <>
            <Button variant="default" component={Link} to="/$marina/contracts/renewals" params={{ marina: props.slug } as never}>
              {t("documents.signatures.renewalsLink")}
            </Button>
            {props.canConfigure && (
              <Button variant="default" onClick={() => setSettings(true)}>
                {t("documents.signatures.settings")}
              </Button>
            )}
          </>
        }
      >
        <Paper withBorder p="sm" component="form" role="search" aria-label={t("documents.signatures.filters")} onSubmit={(e) => e.preventDefault()}>
          <Group gap="sm" align="flex-end" wrap="wrap">
            <Select
              label={t("documents.signatures.status")}
              data={SIGNATURE_STATES.map((s) => ({ value: s, label: t(`documents.signatureStates.${s}`) }))}
              value={props.search.status ?? null}
              onChange={(v) => props.setSearch({ status: (v ?? undefined) as SignaturesSearch["status"] })}
              clearable
              placeholder={t("documents.signatures.all")}
              w={220}
            />
            <Select
              label={t("documents.signatures.subject")}
              data={SIGNATURE_SUBJECTS.map((s) => ({ value: s, label: t(`documents.subjects.${s}`) }))}
              value={props.search.subject ?? null}
              onChange={(v) => props.setSearch({ subject: (v ?? undefined) as SignaturesSearch["subject"] })}
              clearable
              placeholder={t("documents.signatures.all")}
              w={220}
            />
          </Group>
        </Paper>
        <DataTable
          label={t("documents.signatures.table")}
          columns={columns}
          rows={list.data?.items}
          rowKey={(r) => r.id}
          loading={list.isPending}
          error={list.error ?? undefined}
          onRetry={() => void list.refetch()}
          onOpen={open}
          rowName={(r) => t("documents.signatures.openOf", { date: fmt.instant(r.created_at) })}
          rowTone={(r) => (r.status === "cancelled" || r.status === "expired" ? "muted" : undefined)}
          empty={{ title: t("documents.signatures.empty"), hint: t("documents.signatures.emptyHint") }}
          footer={
            <CursorPager
              page={pages.page}
              hasNext={!!list.data?.next_cursor}
              onPrevious={pages.previous}
              onNext={() => list.data?.next_cursor && pages.next(list.data.next_cursor)}
              busy={list.isFetching}
            />
          }
        />
      </PageFrame>
      {settings && <SignatureSettingsDialog api={props.api} marinaId={props.marinaId} onClose={() => setSettings(false)} />}
    </Stack>
  );
}
