// A print template's editor: one locale at a time, its versions (drafts, the published one and
// those it superseded), the Markdown of body, header and footer beside the server's rendering of
// what is typed, the kind's fields to insert; saving makes a new draft, publishing a draft makes
// it the text of the template's next documents in that locale.
import { Accordion, Anchor, Breadcrumbs, Button, Code, Group, Paper, SegmentedControl, Select, SimpleGrid, Stack, Text, Textarea, Title } from "@mantine/core";
import { useDebouncedValue } from "@mantine/hooks";
import { notifications } from "@mantine/notifications";
import { useQuery } from "@tanstack/react-query";
import { Link, useBlocker } from "@tanstack/react-router";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { ConfirmDialog } from "@vorlo/shared/ui/ConfirmDialog";
import { PageFrame } from "@vorlo/shared/ui/PageFrame";
import { handleProblem, problemOf, problemTitle } from "@vorlo/shared/ui/problems";
import { ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import {
  previewTemplate,
  usePublishTemplateVersion,
  useSaveTemplateVersion,
  useTemplate,
  useTemplateKinds,
  useTemplateVersions,
  useUpdateTemplate,
  type Locale,
  type Template,
} from "./api";
import { initialVersion } from "./versions";

interface Texts {
  body: string;
  header: string;
  footer: string;
}

export function TemplateEditorPage(props: {
  api: Api;
  marinaId: string;
  marinaName: string;
  slug: string;
  templateId: string;
  locale: Locale;
  onLocale: (l: Locale) => void;
}) {
  const { t } = useTranslation();
  const q = useTemplate(props.api, props.marinaId, props.templateId);
  const tpl = q.data;
  return (
    <Stack gap="xs">
      <Breadcrumbs separator="›">
        <Anchor component={Link} to="/$marina/settings" params={{ marina: props.slug } as never} size="sm">
          {t("areas.settings.title")}
        </Anchor>
        <Anchor component={Link} to="/$marina/settings/templates" params={{ marina: props.slug } as never} size="sm">
          {t("documents.editor.back")}
        </Anchor>
        <Text size="sm">{tpl?.name ?? "…"}</Text>
      </Breadcrumbs>
      {q.isPending ? (
        <PageFrame title={t("documents.editor.title")} marina={props.marinaName}>
          <LoadingRows rows={10} />
        </PageFrame>
      ) : q.isError ? (
        <PageFrame title={t("documents.editor.title")} marina={props.marinaName}>
          <ErrorState error={q.error} onRetry={() => void q.refetch()} />
        </PageFrame>
      ) : (
        tpl && <Editor key={`${tpl.id}-${props.locale}`} {...props} template={tpl} onReload={() => void q.refetch()} />
      )}
    </Stack>
  );
}

function Editor(props: { api: Api; marinaId: string; marinaName: string; template: Template; locale: Locale; onLocale: (l: Locale) => void; onReload: () => void }) {
  const { t } = useTranslation();
  const tpl = props.template;
  const versions = useTemplateVersions(props.api, props.marinaId, tpl.id, props.locale);
  const kinds = useTemplateKinds(props.api, props.marinaId);
  const kind = kinds.data?.items.find((k) => k.kind === tpl.kind);
  const [selected, setSelected] = useState<number | undefined>();
  const list = useMemo(() => [...(versions.data?.items ?? [])].sort((a, b) => b.version - a.version), [versions.data]);
  const current = list.find((v) => v.version === selected);
  const [texts, setTexts] = useState<Texts | undefined>();
  const [publishing, setPublishing] = useState(false);
  const saveKey = useActionKey();
  const publishKey = useActionKey();
  const save = useSaveTemplateVersion(props.api, props.marinaId, saveKey);
  const publish = usePublishTemplateVersion(props.api, props.marinaId, publishKey);
  const update = useUpdateTemplate(props.api, props.marinaId);

  // Opens on the newest draft once the versions arrive, and loads its texts.
  useEffect(() => {
    if (selected === undefined && versions.data) setSelected(initialVersion(versions.data.items) ?? 0);
  }, [selected, versions.data]);
  useEffect(() => {
    if (selected === undefined || !versions.data) return;
    const v = versions.data.items.find((x) => x.version === selected);
    setTexts(v ? { body: v.body_md, header: v.header_md, footer: v.footer_md } : { body: "", header: "", footer: "" });
  }, [selected, versions.data]);

  const dirty = texts !== undefined && (current ? texts.body !== current.body_md || texts.header !== current.header_md || texts.footer !== current.footer_md : texts.body !== "" || texts.header !== "" || texts.footer !== "");
  useBlocker({ shouldBlockFn: () => dirty && !window.confirm(t("documents.editor.leave")), enableBeforeUnload: () => dirty });

  const onSave = () => {
    if (!texts) return;
    save.mutate(
      { templateId: tpl.id, body: { locale: props.locale, body_md: texts.body, header_md: texts.header, footer_md: texts.footer, ...(current?.page ? { page: current.page } : {}) } },
      {
        onSuccess: (v) => {
          notifications.show({ color: "green", message: t("documents.editor.saved", { version: v.version }) });
          setSelected(v.version);
          void versions.refetch();
        },
        onError: (err) => handleProblem(t, err),
      },
    );
  };

  const onPublish = () => {
    if (!current) return;
    publish.mutate(
      { templateId: tpl.id, version: current.version, locale: props.locale },
      {
        onSuccess: (v) => {
          setPublishing(false);
          notifications.show({ color: "green", message: t("documents.editor.published", { version: v.version }) });
          void versions.refetch();
          props.onReload();
        },
        onError: (err) => {
          setPublishing(false);
          handleProblem(t, err);
        },
      },
    );
  };

  const patch = (p: { is_default?: boolean; archived?: boolean }) =>
    update.mutate({ template: tpl, patch: p }, { onSuccess: props.onReload, onError: (err) => handleProblem(t, err, { onReload: props.onReload }) });

  const canPublish = current?.status === "draft" && !dirty && kind?.publishable !== false;
  const actions = (
    <>
      {!tpl.is_default && !tpl.archived_at && (
        <Button variant="default" onClick={() => patch({ is_default: true })} loading={update.isPending}>
          {t("documents.editor.setDefault")}
        </Button>
      )}
      <Button variant="default" onClick={() => patch({ archived: !tpl.archived_at })} loading={update.isPending}>
        {tpl.archived_at ? t("documents.editor.unarchive") : t("documents.editor.archive")}
      </Button>
      <Button variant={canPublish ? "default" : "filled"} onClick={onSave} disabled={!dirty} loading={save.isPending}>
        {t("documents.editor.save")}
      </Button>
      <Button onClick={() => setPublishing(true)} disabled={!canPublish}>
        {t("documents.editor.publish")}
      </Button>
    </>
  );

  return (
    <PageFrame title={tpl.name} intro={`${t(`documents.kinds.${tpl.kind}`)} · ${tpl.code}${tpl.is_default ? ` · ${t("documents.editor.default")}` : ""}`} marina={props.marinaName} actions={actions}>
      <Group gap="md" align="flex-end" wrap="wrap">
        <Stack gap={4}>
          <Text size="sm" fw={500} id="template-locale">
            {t("documents.editor.locale")}
          </Text>
          <SegmentedControl
            aria-labelledby="template-locale"
            value={props.locale}
            onChange={(v) => props.onLocale(v as Locale)}
            data={(["it", "en"] as const).map((l) => ({ value: l, label: t(`documents.editor.locales.${l}`) }))}
          />
        </Stack>
        <Select
          label={t("documents.editor.version")}
          data={[
            ...list.map((v) => ({ value: String(v.version), label: t("documents.editor.versionLabel", { version: v.version, state: t(`documents.versionStates.${v.status}`) }) })),
            ...(list.length === 0 ? [{ value: "0", label: t("documents.editor.newDraft") }] : []),
          ]}
          value={selected === undefined ? null : String(selected)}
          onChange={(v) => v !== null && setSelected(Number(v))}
          allowDeselect={false}
          disabled={versions.isPending}
          w={220}
        />
        {dirty && (
          <Text size="sm" c="gray.9" fw={600} role="status" style={{ borderLeft: "4px solid var(--mantine-color-orange-6)", paddingLeft: 6 }}>
            {t("documents.editor.unsaved")}
          </Text>
        )}
      </Group>
      {current && current.status !== "draft" && (
        <Text size="sm" c="gray.7">
          {t("documents.editor.readOnly")}
        </Text>
      )}
      {versions.isError ? (
        <ErrorState error={versions.error} onRetry={() => void versions.refetch()} />
      ) : !texts ? (
        <LoadingRows rows={10} />
      ) : (
        <SimpleGrid cols={{ base: 1, lg: 2 }} spacing="md">
          <Stack gap="sm">
            <Textarea
              label={t("documents.editor.body")}
              value={texts.body}
              onChange={(e) => {
                const body = e.currentTarget.value;
                setTexts((x) => x && { ...x, body });
              }}
              autosize
              minRows={14}
              maxRows={32}
              styles={{ input: { fontFamily: "var(--mantine-font-family-monospace)", fontSize: 13 } }}
              spellCheck={false}
            />
            <SimpleGrid cols={{ base: 1, sm: 2 }} spacing="sm">
              <Textarea
                label={t("documents.editor.header")}
                value={texts.header}
                onChange={(e) => {
                  const header = e.currentTarget.value;
                  setTexts((x) => x && { ...x, header });
                }}
                autosize
                minRows={3}
                styles={{ input: { fontFamily: "var(--mantine-font-family-monospace)", fontSize: 13 } }}
                spellCheck={false}
              />
              <Textarea
                label={t("documents.editor.footer")}
                value={texts.footer}
                onChange={(e) => {
                  const footer = e.currentTarget.value;
                  setTexts((x) => x && { ...x, footer });
                }}
                autosize
                minRows={3}
                styles={{ input: { fontFamily: "var(--mantine-font-family-monospace)", fontSize: 13 } }}
                spellCheck={false}
              />
            </SimpleGrid>
            {kind && kind.fields.length > 0 && (
              <Accordion variant="contained">
                <Accordion.Item value="fields">
                  <Accordion.Control>{t("documents.editor.fields")}</Accordion.Control>
                  <Accordion.Panel>
                    <Text size="xs" c="gray.7" mb={6}>
                      {t("documents.editor.fieldsHint", { example: `{{${kind.fields[0]!.path}}}` })}
                    </Text>
                    <Stack gap={2} mah={260} style={{ overflow: "auto" }}>
                      {kind.fields.map((f) => (
                        <Group key={f.path} gap={6} wrap="nowrap">
                          <Code>{f.path}</Code>
                          <Text size="xs" c="gray.7">
                            {f.type}
                            {f.list ? " []" : ""}
                          </Text>
                        </Group>
                      ))}
                    </Stack>
                  </Accordion.Panel>
                </Accordion.Item>
              </Accordion>
            )}
          </Stack>
          <Preview api={props.api} marinaId={props.marinaId} templateId={tpl.id} locale={props.locale} version={selected ?? 0} texts={texts} fileName={`${tpl.code}-${props.locale}`} />
        </SimpleGrid>
      )}
      {publishing && current && (
        <ConfirmDialog
          title={t("documents.editor.publishTitle", { version: current.version })}
          text={t("documents.editor.publishText", { locale: t(`documents.editor.locales.${props.locale}`) })}
          confirm={t("documents.editor.publishConfirm")}
          busy={publish.isPending}
          onConfirm={onPublish}
          onClose={() => setPublishing(false)}
        />
      )}
    </PageFrame>
  );
}

interface Issue {
  line?: number;
  col?: number;
  code?: string;
  path?: string;
}

/** The server's rendering of the texts as typed, a moment after the typing stops. */
function Preview(props: { api: Api; marinaId: string; templateId: string; locale: Locale; version: number; texts: Texts; fileName: string }) {
  const { t, i18n } = useTranslation();
  const [texts] = useDebouncedValue(props.texts, 700);
  const q = useQuery({
    queryKey: ["documents", props.marinaId, "template-preview", props.templateId, props.locale, props.version, texts],
    queryFn: ({ signal }) =>
      previewTemplate(
        props.api,
        props.marinaId,
        props.templateId,
        { locale: props.locale, ...(props.version > 0 ? { version: props.version } : {}), body_md: texts.body, header_md: texts.header, footer_md: texts.footer, sample: "demo" },
        signal,
      ),
    staleTime: Infinity,
    gcTime: 30_000,
    retry: false,
    placeholderData: (prev) => prev,
  });
  const url = useMemo(() => (q.data ? URL.createObjectURL(q.data.pdf) : undefined), [q.data]);
  useEffect(() => () => void (url && URL.revokeObjectURL(url)), [url]);
  const problem = q.isError ? problemOf(q.error) : undefined;
  const issues = ((problem?.details as { issues?: Issue[] } | undefined)?.issues ?? []).slice(0, 20);
  return (
    <Paper withBorder p="sm" component="section" aria-labelledby="template-preview-title" style={{ alignSelf: "start", position: "sticky", top: 72 }}>
      <Group justify="space-between" mb="xs" wrap="wrap" gap="xs">
        <Title order={2} size="h4" id="template-preview-title">
          {t("documents.editor.preview")}
        </Title>
        <Group gap="sm">
          <Text size="xs" c="gray.7" role="status" data-testid="preview-status">
            {q.isFetching ? t("documents.editor.previewing") : q.data?.pages ? t("documents.editor.previewPages", { count: q.data.pages }) : t("documents.editor.previewStale")}
          </Text>
        </Group>
      </Group>
      {problem && (
        <Paper withBorder p="xs" mb="xs" role="alert" style={{ borderColor: "var(--mantine-color-red-6)" }} data-testid="preview-problem">
          <Text size="sm" fw={600} c="red.9">
            {t("documents.editor.previewFailed")}: {problemTitle(t, problem)}
          </Text>
          {issues.length > 0 ? (
            <Stack gap={0} mt={4}>
              {issues.map((i, n) => (
                <Text key={n} size="xs" ff="monospace">
                  {i.line !== undefined ? `${i.line}:${i.col ?? 0} ` : ""}
                  {i.code}
                  {i.path ? ` · ${i.path}` : ""}
                </Text>
              ))}
            </Stack>
          ) : (
            problem.detail && <Text size="xs">{problem.detail}</Text>
          )}
        </Paper>
      )}
      {url ? (
        <Stack gap={6} align="flex-start" data-testid="preview-ready" style={{ opacity: q.isFetching || problem ? 0.6 : 1 }}>
          <Text size="sm">{t("documents.editor.previewReady", { at: new Intl.DateTimeFormat(i18n.language === "en" ? "en-GB" : "it-IT", { timeStyle: "medium" }).format(q.dataUpdatedAt) })}</Text>
          <Group gap="xs">
            <Button component="a" href={url} target="_blank" rel="noopener" size="xs">
              {t("documents.editor.openPreview")}
            </Button>
            <Button component="a" href={url} download={`${props.fileName}.pdf`} size="xs" variant="default">
              {t("documents.editor.downloadPreview")}
            </Button>
          </Group>
        </Stack>
      ) : (
        !problem && <LoadingRows rows={3} />
      )}
    </Paper>
  );
}
