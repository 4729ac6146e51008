// "This computer": the desktop edition's own page. It exists only where the desktop's loopback
// answers its status; elsewhere it says so. Before the first run it offers the first run (a
// new installation, a restore, or a connection to a server); after it, the panels, to a
// signed-in user.
import { Alert, Button, Checkbox, Container, FileButton, Group, Paper, PasswordInput, Stack, Tabs, Text, TextInput, Title } from "@mantine/core";
import { useForm } from "@mantine/form";
import { notifications } from "@mantine/notifications";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { call, type Api } from "@vorlo/shared/api/client";
import { isProblem } from "@vorlo/shared/api/problem";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { useDocumentTitle } from "@vorlo/shared/ui/PageFrame";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { firstRun, firstRunRestore, keys, pairRemote, useDesktopStatus } from "./api";
import { desktopTexts } from "./catalogue.pages";
import { DesktopPanels } from "./DesktopPanels";

function FirstRun({ api }: { api: Api }) {
  const { t } = usePageTexts(desktopTexts);
  const s = "desktop.firstRun";
  const qc = useQueryClient();
  const req = (v: string) => (v.trim() === "" ? t("desktop.required") : null);
  const create = useForm({
    initialValues: { token: "", organization: "", name: "", email: "", password: "", update_check: true },
    validate: { token: req, organization: req, name: req, email: req, password: req },
  });
  const remote = useForm({ initialValues: { first_run_token: "", link: "", pin: "", name: "" }, validate: { first_run_token: req, link: req, pin: req } });
  const [restoreToken, setRestoreToken] = useState("");
  const [busy, setBusy] = useState(false);
  const done = () => void qc.invalidateQueries({ queryKey: keys.status });

  return (
    <Paper withBorder p="lg">
      <Title order={2} size="h3" mb={4}>
        {t(`${s}.title`)}
      </Title>
      <Text size="sm" c="gray.7" mb="md">
        {t(`${s}.intro`)}
      </Text>
      <Tabs defaultValue="create">
        <Tabs.List mb="md">
          <Tabs.Tab value="create">{t(`${s}.tabs.create`)}</Tabs.Tab>
          <Tabs.Tab value="restore">{t(`${s}.tabs.restore`)}</Tabs.Tab>
          <Tabs.Tab value="remote">{t(`${s}.tabs.remote`)}</Tabs.Tab>
        </Tabs.List>
        <Tabs.Panel value="create">
          <form
            noValidate
            onSubmit={create.onSubmit(async (v) => {
              setBusy(true);
              try {
                await firstRun(api, { ...v, token: v.token.trim(), email: v.email.trim() });
                done();
              } catch (err) {
                handleProblem(t, err, { fields: Object.keys(v), setFieldErrors: create.setErrors });
              } finally {
                setBusy(false);
              }
            })}
          >
            <Stack gap="sm" maw={480}>
              <TextInput label={t(`${s}.token`)} description={t(`${s}.tokenHint`)} descriptionProps={{ c: "gray.7" }} required autoComplete="off" {...create.getInputProps("token")} />
              <TextInput label={t(`${s}.organization`)} required {...create.getInputProps("organization")} />
              <TextInput label={t(`${s}.name`)} required autoComplete="name" {...create.getInputProps("name")} />
              <TextInput label={t(`${s}.email`)} required type="email" autoComplete="email" {...create.getInputProps("email")} />
              <PasswordInput label={t(`${s}.password`)} required autoComplete="new-password" {...create.getInputProps("password")} />
              <Checkbox label={t(`${s}.updateCheck`)} {...create.getInputProps("update_check", { type: "checkbox" })} />
              <Group justify="flex-end">
                <Button type="submit" loading={busy}>
                  {t(`${s}.create`)}
                </Button>
              </Group>
            </Stack>
          </form>
        </Tabs.Panel>
        <Tabs.Panel value="restore">
          <Stack gap="sm" maw={480}>
            <TextInput label={t(`${s}.token`)} description={t(`${s}.tokenHint`)} descriptionProps={{ c: "gray.7" }} required value={restoreToken} onChange={(e) => setRestoreToken(e.currentTarget.value)} autoComplete="off" />
            <FileButton
              accept=".gz,.tgz,application/gzip"
              onChange={async (file) => {
                if (!file || restoreToken.trim() === "") return;
                setBusy(true);
                try {
                  await firstRunRestore(api, restoreToken.trim(), file);
                  notifications.show({ color: "teal", message: t(`${s}.restoring`) });
                  done();
                } catch (err) {
                  handleProblem(t, err);
                } finally {
                  setBusy(false);
                }
              }}
            >
              {(props) => (
                <Button {...props} disabled={restoreToken.trim() === ""} loading={busy}>
                  {t(`${s}.archive`)}
                </Button>
              )}
            </FileButton>
          </Stack>
        </Tabs.Panel>
        <Tabs.Panel value="remote">
          <form
            noValidate
            onSubmit={remote.onSubmit(async (v) => {
              setBusy(true);
              try {
                await pairRemote(api, { first_run_token: v.first_run_token.trim(), link: v.link.trim(), pin: v.pin, ...(v.name.trim() ? { name: v.name.trim() } : {}) });
                notifications.show({ color: "teal", message: t(`${s}.pairing`) });
                done();
              } catch (err) {
                handleProblem(t, err, { fields: Object.keys(v), setFieldErrors: remote.setErrors });
              } finally {
                setBusy(false);
              }
            })}
          >
            <Stack gap="sm" maw={480}>
              <TextInput label={t(`${s}.token`)} description={t(`${s}.tokenHint`)} descriptionProps={{ c: "gray.7" }} required autoComplete="off" {...remote.getInputProps("first_run_token")} />
              <TextInput label={t(`${s}.link`)} required autoComplete="off" {...remote.getInputProps("link")} />
              <PasswordInput label={t(`${s}.pin`)} description={t(`${s}.pinHint`)} descriptionProps={{ c: "gray.7" }} required autoComplete="new-password" {...remote.getInputProps("pin")} />
              <TextInput label={t(`${s}.deviceName`)} {...remote.getInputProps("name")} />
              <Group justify="flex-end">
                <Button type="submit" loading={busy}>
                  {t(`${s}.pair`)}
                </Button>
              </Group>
            </Stack>
          </form>
        </Tabs.Panel>
      </Tabs>
    </Paper>
  );
}

export function DesktopPage({ api, onSignIn }: { api: Api; onSignIn: () => void }) {
  const { t } = usePageTexts(desktopTexts);
  useDocumentTitle([t("desktop.title")]);
  const status = useDesktopStatus(api);
  const me = useQuery({ queryKey: ["me"], queryFn: () => call(api.GET("/api/admin/v1/auth/me")), retry: false, enabled: status.data?.first_run_pending === false });
  let body;
  if (status.isPending) body = <LoadingRows />;
  else if (status.isError && isProblem(status.error) && status.error.status === 404) body = <Alert color="gray">{t("desktop.notHere")}</Alert>;
  else if (status.isError) body = <ErrorState error={status.error} onRetry={() => void status.refetch()} />;
  else if (status.data.first_run_pending) body = <FirstRun api={api} />;
  else if (me.isError && isProblem(me.error) && me.error.status === 401)
    body = (
      <Alert color="blue">
        <Group justify="space-between">
          <Text size="sm">{t("desktop.signIn")}</Text>
          <Button size="sm" onClick={onSignIn}>
            {t("desktop.signIn")}
          </Button>
        </Group>
      </Alert>
    );
  else if (me.isPending) body = <LoadingRows />;
  else if (me.isError) body = <ErrorState error={me.error} onRetry={() => void me.refetch()} />;
  else body = <DesktopPanels api={api} status={status.data} />;
  return (
    <Container size="lg" py="md" component="main">
      <Stack gap="md">
        <div>
          <Title order={1}>{t("desktop.title")}</Title>
          <Text size="sm" c="gray.7">
            {t("desktop.intro")}
          </Text>
        </div>
        {body}
      </Stack>
    </Container>
  );
}
