// A device's history as a chart: night by night what the sensor saw (occupied or free) against
// what occupancy expected, the nights where they disagree marked. ECharts travels only with it.
import { useEffect, useRef } from "react";
import * as echarts from "echarts/core";
import { LineChart } from "echarts/charts";
import { GridComponent, LegendComponent, MarkAreaComponent, TooltipComponent } from "echarts/components";
import { SVGRenderer } from "echarts/renderers";

echarts.use([LineChart, GridComponent, LegendComponent, TooltipComponent, MarkAreaComponent, SVGRenderer]);

export interface HistoryChartProps {
  label: string;
  nights: readonly string[];
  seen: readonly (number | null)[];
  expected: readonly (number | null)[];
  discrepant: readonly boolean[];
  names: { seen: string; expected: string; occupied: string; free: string };
}

export default function HistoryChart(p: HistoryChartProps) {
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const el = box.current;
    if (el === null) return;
    const chart = echarts.init(el, undefined, { renderer: "svg" });
    const marks = p.nights.flatMap((n, i) => (p.discrepant[i] ? [[{ xAxis: n }, { xAxis: n }]] : []));
    chart.setOption({
      animation: false,
      grid: { left: 64, right: 16, top: 32, bottom: 48 },
      legend: { top: 0, textStyle: { color: "#343a40" } },
      tooltip: { trigger: "axis" },
      xAxis: { type: "category", data: [...p.nights], axisLabel: { color: "#495057", hideOverlap: true } },
      yAxis: { type: "value", min: 0, max: 1, interval: 1, axisLabel: { color: "#495057", formatter: (v: number) => (v >= 1 ? p.names.occupied : p.names.free) } },
      series: [
        { name: p.names.seen, type: "line", step: "middle", data: [...p.seen], color: "#1864ab", lineStyle: { width: 3 }, markArea: { itemStyle: { color: "rgba(201,42,42,0.15)" }, data: marks } },
        { name: p.names.expected, type: "line", step: "middle", data: [...p.expected], color: "#868e96", lineStyle: { type: "dashed", width: 2 } },
      ],
    });
    const ro = new ResizeObserver(() => chart.resize());
    ro.observe(el);
    return () => {
      ro.disconnect();
      chart.dispose();
    };
  }, [p]);
  return <div ref={box} role="img" aria-label={p.label} style={{ width: "100%", height: 240 }} />;
}
